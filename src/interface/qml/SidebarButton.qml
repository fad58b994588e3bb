import QtQuick
import QtQuick.Controls

// One section of the sidebar: its symbol and title over a fill that shows the selection.
AbstractButton {
    id: button
    property string symbol
    property bool selected: false
    readonly property Theme theme: Theme {}
    objectName: "sidebar_" + text
    width: parent ? parent.width : implicitWidth
    implicitHeight: label.implicitHeight + 18
    leftPadding: 12
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9
    focusPolicy: Qt.StrongFocus
    checkable: false
    checked: selected
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected

    contentItem: SymbolLabel {
        id: label
        text: button.text
        symbol: button.symbol
        color: button.selected ? "white" : button.theme.secondaryText
        pixelSize: button.theme.body
        weight: button.selected ? Font.DemiBold : Font.Normal
    }
    background: Rectangle {
        objectName: "sidebarFill"
        radius: 10
        color: button.selected ? Qt.rgba(0.75, 0.35, 0.95, button.down ? 0.42 : 0.32)
                               : Qt.rgba(1, 1, 1, button.down ? 0.08 : 0)
    }
}
