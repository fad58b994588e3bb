import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Label, continuous slider and the value with exactly two fraction digits in the user's locale,
// in monospaced digits in a 42-point column.
RowLayout {
    id: row
    property string title
    property real value
    property real from: 0
    property real to: 1
    signal moved(real value)
    readonly property alias slider: slider
    readonly property Theme theme: Theme {}
    Layout.fillWidth: true
    opacity: theme.dimmed(row)

    Text {
        text: row.title
        color: theme.primaryText
        font.pixelSize: theme.body
        Accessible.ignored: true
    }
    ThemedSlider {
        id: slider
        objectName: row.objectName + "Slider"
        Layout.fillWidth: true
        from: row.from
        to: row.to
        keyStep: 0.01
        value: row.value
        Accessible.name: row.title
        Accessible.description: valueText.text
        onMoved: row.moved(value)
        onKeyMoved: (value) => row.moved(value)
    }
    Text {
        id: valueText
        objectName: row.objectName + "Value"
        Layout.preferredWidth: 42
        horizontalAlignment: Text.AlignRight
        text: settingsWindow.twoDigitText(row.value)
        color: theme.secondaryText
        font.pixelSize: theme.body
        font.family: "monospace"
        Accessible.ignored: true
    }
}
