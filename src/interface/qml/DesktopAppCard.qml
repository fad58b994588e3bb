import QtQuick
import QtQuick.Layouts

// One supported desktop app: its name, whether it is frontmost, what is supported and a note.
Card {
    id: appCard
    property string application: "codex"
    readonly property bool frontmost: app.activeDesktopApplication === application
    readonly property bool isCodex: application === "codex"
    readonly property Theme theme: Theme {}
    objectName: "desktopAppCard_" + application
    radius: 18
    padding: 16
    spacing: 9
    minimumHeight: 140
    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: appCard.isCodex ? "Codex" : "Claude"
            color: theme.primaryText
            font.pixelSize: theme.headline
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item { Layout.fillWidth: true }
        SymbolLabel {
            objectName: "desktopAppStatus"
            text: appCard.frontmost ? "Frontmost" : "Available when open"
            symbol: appCard.frontmost ? "circle.fill" : "circle"
            color: appCard.frontmost ? theme.systemGreen : Qt.rgba(0.75, 0.35, 0.95, 0.9)
            pixelSize: theme.caption
            weight: Font.DemiBold
        }
    }
    Text {
        Layout.fillWidth: true
        text: appCard.isCodex
              ? "Foreground, locally materialized task, and goal reactions"
              : "Experimental foreground-window detection only. Sticker and GIF reactions are not reliable; switching chats does not trigger a reaction."
        color: theme.primaryText
        font.pixelSize: theme.callout
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "desktopAppCaption"
        Layout.fillWidth: true
        text: appCard.isCodex
              ? app.cloudCompatibilitySummary
              : "No Claude chat content, private APIs, cloud tasks, or unsupported lifecycle data is accessed."
        color: theme.secondaryText
        font.pixelSize: theme.caption
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
