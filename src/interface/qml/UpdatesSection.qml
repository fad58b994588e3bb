import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The running version, whether this build looks for updates, the channel and the check.
SectionPage {
    id: updatesPage
    objectName: "updatesSection"
    readonly property bool updatesEnabled: updates !== null && updates.updatesEnabled === true
    readonly property string channel: updates !== null && updates.channel ? updates.channel : "stable"

    SectionHeader {
        title: "Updates"
        subtitle: app.version + " (" + app.build + ")"
    }

    Card {
        objectName: "updateCard"
        radius: 20
        padding: 20
        spacing: 14
        Layout.fillWidth: true

        SymbolLabel {
            objectName: "updateTitle"
            Layout.fillWidth: true
            symbol: updatesPage.updatesEnabled ? "checkmark.shield.fill" : "shippingbox.fill"
            text: updatesPage.updatesEnabled
                  ? "Updates are checked against the configured update feed over HTTPS."
                  : "Updates are disabled for this private preview. Install validated private builds manually."
            pixelSize: theme.headline
            weight: Font.DemiBold
            titleItem.wrapMode: Text.Wrap
        }
        SegmentedPicker {
            objectName: "channelPicker"
            title: "Channel"
            stretch: false
            enabled: updatesPage.updatesEnabled
            options: [{ label: "Stable", value: "stable" }, { label: "Beta", value: "beta" }]
            current: updatesPage.channel
            onActivated: (value) => { if (updates !== null) updates.channel = value }
        }
        Text {
            objectName: "updateNote"
            Layout.fillWidth: true
            text: updatesPage.updatesEnabled
                  ? "A check only reads the feed and tells you when a newer version is available, with a link to its download page; nothing is downloaded or installed by itself."
                  : "Preview builds intentionally disable network update checks. Install a newer Preview build manually; production builds use the update feed."
            color: theme.secondaryText
            font.pixelSize: theme.callout
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        // The outcome of the last check, and the way to the release it found.
        Text {
            objectName: "updateStatus"
            Layout.fillWidth: true
            visible: text.length > 0
            text: updates !== null && updates.statusText ? updates.statusText : ""
            color: theme.primaryText
            font.pixelSize: theme.callout
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ThemedButton {
            objectName: "checkForUpdatesButton"
            text: "Check for Updates"
            highlighted: true
            enabled: updatesPage.updatesEnabled && updates.canCheckForUpdates === true
            Accessible.name: text
            onClicked: updates.checkForUpdates()
        }
        ThemedButton {
            objectName: "downloadPageButton"
            visible: updates !== null && !!updates.availableVersion
            text: "Open Download Page"
            Accessible.name: text
            onClicked: updates.openDownloadPage()
        }
    }
}
