import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A titled number field in the user's locale. The value is handed on when editing finishes
// (Enter or the focus leaving); a text that is not a number leaves the setting as it was and
// shows its value again.
ColumnLayout {
    id: field
    property string title
    property real value
    property int fieldWidth: 0
    // The most fraction digits shown: the control's precision (whole pixels, hundredths of a
    // second), so a value a slider set never reads "327.92182410423476".
    property int decimals: 2
    readonly property string shownText: settingsWindow.numberText(field.value, field.decimals)
    signal committed(real value)
    readonly property alias input: input
    readonly property Theme theme: Theme {}
    spacing: 3

    Text {
        text: field.title
        color: theme.secondaryText
        font.pixelSize: theme.caption
        Accessible.ignored: true
    }
    TextField {
        id: input
        objectName: field.objectName + "Input"
        Layout.fillWidth: field.fieldWidth === 0
        Layout.preferredWidth: field.fieldWidth > 0 ? field.fieldWidth : -1
        text: field.shownText
        selectByMouse: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        Accessible.name: field.title
        onEditingFinished: {
            // Leaving the field unchanged keeps the stored value, not its rounded text.
            if (text === field.shownText) return
            const parsed = settingsWindow.parseNumber(text)
            if (parsed === undefined || parsed === null) {
                text = Qt.binding(function() { return field.shownText })
                return
            }
            field.committed(parsed)
            // The stored value may differ (normalised or clamped): show what was stored.
            text = Qt.binding(function() { return field.shownText })
        }
    }
}
