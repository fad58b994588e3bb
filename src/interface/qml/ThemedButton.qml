import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A push button in the window's colours, drawn the same whether enabled or not: the disabled
// look is the one dimming of the outermost disabled item (Theme.dimmed), as for every control,
// so a disabled button's text still reads against its fill.
Button {
    id: button
    readonly property Theme theme: Theme {}
    opacity: theme.dimmed(button)
    focusPolicy: Qt.StrongFocus
    font.capitalization: Font.MixedCase
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.highlighted ? "white" : button.flat ? button.Material.foreground : button.theme.primaryText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        objectName: "buttonFill"
        implicitWidth: 64
        implicitHeight: 32
        radius: 6
        visible: !button.flat || button.down || button.hovered
        color: button.highlighted ? (button.down ? "#a944d8" : button.theme.systemPurple)
             : button.checked ? Qt.rgba(0.75, 0.35, 0.95, button.down ? 0.45 : 0.34)
             : Qt.rgba(1, 1, 1, button.down ? 0.2 : button.hovered ? 0.16 : 0.11)
        border.width: button.highlighted ? 0 : 1
        border.color: button.checked ? Qt.rgba(0.85, 0.6, 1, 0.6) : Qt.rgba(1, 1, 1, 0.14)
    }
}
