import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The status at a glance, the quick actions, the two desktop apps and two summaries.
SectionPage {
    id: overview
    objectName: "overviewSection"
    readonly property var settings: app.settings
    readonly property bool healthy: texts.isHealthyStatus(app.statusText)

    SectionHeader {
        title: "Tovrel overview"
        subtitle: "Status and quick controls for your local tovrel."
    }

    Card {
        objectName: "statusCard"
        radius: 20
        padding: 18
        spacing: 12
        Layout.fillWidth: true

        RowLayout {
            Layout.fillWidth: true
            SymbolLabel {
                id: statusHeadline
                objectName: "statusHeadline"
                Layout.fillWidth: true
                text: app.statusText
                symbol: app.isPaused ? "pause.circle.fill"
                                     : (overview.healthy ? "checkmark.circle.fill" : "exclamationmark.triangle.fill")
                color: app.isPaused || !overview.healthy ? theme.systemOrange : theme.systemGreen
                pixelSize: theme.title3
                weight: Font.DemiBold
                // A long sentence wraps to two lines; the whole of it is in the tooltip, and it
                // can be selected and copied. The title, hidden, still gives the lines' place.
                titleItem.visible: false
                titleItem.wrapMode: Text.Wrap
                titleItem.maximumLineCount: 2
                TextEdit {
                    id: statusSentence
                    objectName: "statusSentence"
                    x: statusHeadline.titleItem.x
                    y: statusHeadline.titleItem.y
                    width: statusHeadline.titleItem.width
                    height: statusHeadline.titleItem.height
                    clip: true
                    text: app.statusText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: statusHeadline.color
                    selectedTextColor: theme.primaryText
                    selectionColor: Qt.rgba(1, 1, 1, 0.25)
                    font: statusHeadline.titleItem.font
                    Accessible.ignored: true
                    HoverHandler { id: statusHover }
                    ToolTip.visible: statusHover.hovered && text.length > 0
                    ToolTip.text: text
                    ToolTip.delay: 500
                }
            }
            Rectangle {
                objectName: "modeCapsule"
                implicitWidth: modeText.implicitWidth + 20
                implicitHeight: modeText.implicitHeight + 10
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.12)
                Accessible.role: Accessible.StaticText
                Accessible.name: modeText.text
                Text {
                    id: modeText
                    objectName: "modeText"
                    anchors.centerIn: parent
                    text: texts.capitalized(overview.settings.mode)
                    color: theme.primaryText
                    font.pixelSize: theme.caption
                    font.weight: Font.DemiBold
                }
            }
        }
        Text {
            objectName: "contextLine"
            Layout.fillWidth: true
            text: "Active app \u00b7 " + app.activeApplicationName + "    Character \u00b7 "
                  + (app.selectedCharacterRecord ? app.selectedCharacterRecord.displayName : "None")
            color: theme.secondaryText
            font.pixelSize: theme.subheadline
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            NextReactionButton { id: nextReaction }
            ThemedButton {
                objectName: "hideTemporarilyButton"
                text: "Hide Temporarily"
                Accessible.name: text
                onClicked: app.hideTemporarily()
            }
            ThemedButton {
                objectName: "syncButton"
                text: "Sync ZAVI"
                enabled: !app.isSyncingZAVI
                Accessible.name: text
                onClicked: app.syncZAVI()
            }
            Item { Layout.fillWidth: true }
            ThemedButton {
                objectName: "pauseButton"
                text: app.isPaused ? "Resume" : "Pause"
                Accessible.name: text
                onClicked: app.togglePause()
            }
        }
        Text {
            objectName: "nextReactionCaption"
            Layout.fillWidth: true
            visible: text.length > 0
            text: nextReaction.caption
            color: theme.secondaryText
            font.pixelSize: theme.caption
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SyncMessage {}
        ThemedButton {
            objectName: "accessibilityLink"
            visible: texts.mentionsAccessibility(app.statusText) && management.canOpenAccessibilitySettings
            text: "Open Accessibility Settings"
            flat: true
            Material.foreground: theme.systemPurple
            Accessible.role: Accessible.Link
            Accessible.name: text
            onClicked: management.openAccessibilitySettings()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 14
        DesktopAppCard { application: "codex"; Layout.preferredWidth: 1 }
        DesktopAppCard { application: "claude"; Layout.preferredWidth: 1 }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 14
        SummaryCard {
            objectName: "reactionLibraryCard"
            Layout.preferredWidth: 1
            title: "Reaction library"
            symbol: "waveform"
            rows: [
                texts.plainInteger(app.zaviAssetCount) + " ZAVI assets",
                overview.settings.reactionSoundsEnabled ? "Audio enabled" : "Audio muted",
                texts.syncRowText(app.zaviLastSuccess)
            ]
        }
        SummaryCard {
            objectName: "placementSummaryCard"
            Layout.preferredWidth: 1
            title: "Placement"
            symbol: "rectangle.on.rectangle"
            rows: [
                "Sticker \u00b7 " + overview.settings.character.layout,
                "Reaction \u00b7 " + overview.settings.anchor,
                "Hover fade \u00b7 " + (overview.settings.hoverFadeEnabled ? "On" : "Off")
            ]
        }
    }
}
