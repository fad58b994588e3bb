import QtQuick
import QtQuick.Layouts

// Which desktop apps the tovrel accompanies, and what Claude support is limited to.
SectionPage {
    objectName: "integrationsSection"

    SectionHeader {
        title: "Integrations"
        subtitle: "Only supported local, privacy-safe signals are enabled."
    }
    // Why windows cannot be followed on this desktop session (a Wayland session without our
    // GNOME Shell extension or KWin script), and what the user can do about it from here;
    // hidden when they can.
    Card {
        objectName: "desktopIntegrationCard"
        radius: 16
        padding: 16
        Layout.fillWidth: true
        visible: typeof app.desktopIntegrationStatusText === "string"
        Text {
            objectName: "desktopIntegrationStatusText"
            Layout.fillWidth: true
            text: typeof app.desktopIntegrationStatusText === "string" ? app.desktopIntegrationStatusText : ""
            color: theme.primaryText
            font.pixelSize: theme.callout
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ThemedButton {
            objectName: "desktopIntegrationActionButton"
            visible: typeof app.desktopIntegrationAction === "string"
            text: typeof app.desktopIntegrationAction === "string" ? app.desktopIntegrationAction : ""
            Accessible.name: text
            onClicked: app.takeDesktopIntegrationAction()
        }
    }
    DesktopAppCard { application: "codex" }
    DesktopAppCard { application: "claude" }
    Card {
        objectName: "claudeNoticeCard"
        radius: 16
        padding: 16
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: "Claude Desktop support is experimental and deferred: its public window state does not reliably provide a placement frame, so a sticker or GIF may not appear. Codex-only task and goal database observers remain disabled while Claude is frontmost."
            color: theme.secondaryText
            font.pixelSize: theme.callout
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
