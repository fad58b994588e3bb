import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A titled row of segments, one per option; choosing one reports its value at once.
RowLayout {
    id: picker
    property string title
    // [{ label: "Sticker", value: "sticker" }, ...]
    property var options: []
    property string current
    signal activated(string value)
    // Whether the segments share the whole row, or keep the width of their labels.
    property bool stretch: true
    readonly property Theme theme: Theme {}
    spacing: 10
    Layout.fillWidth: true
    opacity: theme.dimmed(picker)

    Text {
        visible: picker.title.length > 0
        Layout.fillWidth: false
        text: picker.title
        color: theme.primaryText
        font.pixelSize: theme.body
        Accessible.ignored: true
    }
    Rectangle {
        Layout.fillWidth: picker.stretch
        implicitWidth: segments.implicitWidth + 4
        implicitHeight: 30
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.07)
        border.color: Qt.rgba(1, 1, 1, 0.1)

        RowLayout {
            id: segments
            anchors.fill: parent
            anchors.margins: 2
            spacing: 2
            Repeater {
                model: picker.options
                delegate: AbstractButton {
                    id: segment
                    required property var modelData
                    objectName: "segment_" + modelData.value
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // Equal segments when they share the row, label-sized otherwise.
                    Layout.preferredWidth: picker.stretch ? 1 : implicitWidth
                    implicitWidth: contentItem.implicitWidth + 28
                    checkable: false
                    checked: picker.current === modelData.value
                    focusPolicy: Qt.StrongFocus
                    text: modelData.label
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: picker.title.length > 0 ? picker.title + ": " + modelData.label : modelData.label
                    Accessible.checkable: true
                    Accessible.checked: checked
                    onClicked: picker.activated(modelData.value)
                    background: Rectangle {
                        radius: 6
                        color: segment.checked ? Qt.rgba(0.75, 0.35, 0.95, segment.down ? 0.55 : 0.42)
                                               : (segment.down ? Qt.rgba(1, 1, 1, 0.1) : "transparent")
                    }
                    contentItem: Text {
                        text: segment.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: segment.checked ? "white" : theme.secondaryText
                        font.pixelSize: theme.subheadline
                        font.weight: segment.checked ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }
    }
}
