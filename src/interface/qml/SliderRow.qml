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
    // The arrow keys' step: the control's natural unit (1 s, 1 px, 0.01 for plain numbers).
    property real keyStep: suffix.length > 0 ? 1 : 0.01
    // The user moved the slider: every intermediate value arrives here.
    signal moved(real value)
    readonly property Theme theme: Theme {}
    readonly property alias slider: slider
    spacing: 5
    Layout.fillWidth: true
    opacity: theme.dimmed(row)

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
            id: readout
            objectName: "sliderValueText"
            text: texts.sliderValueText(row.value, row.suffix)
            color: theme.secondaryText
            font.pixelSize: theme.caption
            // Monospaced digits in a column as wide as the widest readout of the range, right-
            // aligned: the text does not jump while the slider moves.
            font.family: "monospace"
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: widest.advanceWidth + 1
            Accessible.ignored: true
            TextMetrics {
                id: widest
                font: readout.font
                text: texts.widestSliderValueText(row.from, row.to, row.suffix)
            }
        }
    }
    ThemedSlider {
        id: slider
        objectName: "slider"
        Layout.fillWidth: true
        // Tighter than the style's touch-sized default: this is a desktop settings list.
        Layout.preferredHeight: 26
        from: row.from
        to: row.to
        keyStep: row.keyStep
        value: row.value
        Accessible.name: row.title
        Accessible.description: texts.sliderValueText(row.value, row.suffix)
        onMoved: row.moved(value)
        onKeyMoved: (value) => row.moved(value)
    }
}
