import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A switch with its label on the leading side, the way a settings list reads.
Switch {
    id: toggle
    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    leftPadding: 0
    topPadding: 0
    bottomPadding: 0
    opacity: enabled ? 1 : 0.45
}
