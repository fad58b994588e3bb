import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A titled continuous slider with the value as text: the header line shows the value as stored
// (also outside the slider's range) in the user's locale, followed by the unit suffix.
ColumnLayout {
    id: row
    property string title
    property real value
    property real from: 0
    property real to: 1
    property string suffix: ""
    // The user moved the slider: every intermediate value arrives here.
    signal moved(real value)
    readonly property Theme theme: Theme {}
    readonly property alias slider: slider
    spacing: 5
    Layout.fillWidth: true
    opacity: enabled ? 1 : 0.45

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: row.title
            color: theme.primaryText
            font.pixelSize: theme.body
            Accessible.ignored: true
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "sliderValueText"
            text: texts.sliderValueText(row.value, row.suffix)
            color: theme.secondaryText
            font.pixelSize: theme.caption
            Accessible.ignored: true
        }
    }
    Slider {
        id: slider
        objectName: "slider"
        Layout.fillWidth: true
        // Tighter than the style's touch-sized default: this is a desktop settings list.
        Layout.preferredHeight: 26
        from: row.from
        to: row.to
        stepSize: 0
        value: row.value
        focusPolicy: Qt.StrongFocus
        Accessible.name: row.title
        Accessible.description: texts.sliderValueText(row.value, row.suffix)
        onMoved: row.moved(value)
    }
}
