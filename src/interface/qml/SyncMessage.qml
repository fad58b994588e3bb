import QtQuick
import QtQuick.Layouts

// What the last "Sync ZAVI" ended with, under the button the user pressed; hidden while a sync
// runs and after one that succeeded.
Text {
    objectName: "syncMessage"
    Layout.fillWidth: true
    visible: !app.isSyncingZAVI && typeof app.zaviSyncError === "string"
    text: visible ? app.zaviSyncError : ""
    color: theme.secondaryText
    font.pixelSize: theme.subheadline
    wrapMode: Text.Wrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
