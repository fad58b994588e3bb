import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A switch with its label on the leading side, the way a settings list reads. Drawn in the
// window's colours whether enabled or not: the disabled look is the one dimming (Theme.dimmed).
Switch {
    id: toggle
    readonly property Theme theme: Theme {}
    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    leftPadding: 0
    topPadding: 0
    bottomPadding: 0
    opacity: theme.dimmed(toggle)

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 40
        implicitHeight: 22
        x: toggle.width - width - toggle.rightPadding
        y: toggle.topPadding + (toggle.availableHeight - height) / 2
        radius: 11
        color: toggle.checked ? toggle.theme.systemPurple : Qt.rgba(1, 1, 1, 0.22)
        border.width: 1
        border.color: toggle.checked ? toggle.theme.systemPurple : Qt.rgba(1, 1, 1, 0.35)
        Rectangle {
            objectName: "switchHandle"
            x: toggle.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            color: "#f4f1fa"
        }
    }
    contentItem: Text {
        text: toggle.text
        color: toggle.theme.primaryText
        font.pixelSize: toggle.theme.body
        verticalAlignment: Text.AlignVCenter
        rightPadding: toggle.indicator.width + 10
        elide: Text.ElideRight
    }
}
