import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Whether, how and for how long reactions play, and the two immediate actions.
SectionPage {
    id: reactionsPage
    objectName: "reactionsSection"
    readonly property var settings: app.settings

    SectionHeader {
        title: "Reactions"
        subtitle: texts.plainInteger(app.zaviAssetCount) + " ZAVI assets available"
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        Card {
            objectName: "behaviorCard"
            radius: 18
            padding: 18
            spacing: 14
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop

            SegmentedPicker {
                objectName: "modePicker"
                title: "Mode"
                options: [{ label: "ZAVI", value: "zavi" }, { label: "Persistent", value: "persistent" },
                          { label: "Paused", value: "paused" }]
                current: reactionsPage.settings.mode
                onActivated: (value) => app.writeSanitized("mode", value)
            }
            ToggleRow {
                objectName: "soundsToggle"
                text: "Play reaction audio"
                checked: reactionsPage.settings.reactionSoundsEnabled
                onToggled: app.writeSanitized("reactionSoundsEnabled", checked)
            }
            SliderRow {
                objectName: "volumeRow"
                title: "Audio volume"
                from: 0
                to: 1
                value: reactionsPage.settings.reactionSoundVolume
                enabled: reactionsPage.settings.reactionSoundsEnabled
                onMoved: (value) => app.writeSanitized("reactionSoundVolume", value)
            }
            ToggleRow {
                objectName: "suggestiveToggle"
                text: "Allow suggestive assets"
                checked: reactionsPage.settings.suggestiveEnabled
                onToggled: app.writeSanitized("suggestiveEnabled", checked)
            }
            ToggleRow {
                objectName: "goalReactionsToggle"
                text: "Goal success / blocked reactions"
                checked: reactionsPage.settings.goalReactionsEnabled
                onToggled: app.writeSanitized("goalReactionsEnabled", checked)
            }
            ToggleRow {
                objectName: "activityDismissalToggle"
                text: "Dismiss when activity resumes"
                checked: reactionsPage.settings.activityDismissalEnabled
                onToggled: app.writeSanitized("activityDismissalEnabled", checked)
            }
        }

        Card {
            objectName: "timingCard"
            radius: 18
            padding: 18
            spacing: 14
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop

            SliderRow {
                objectName: "reactionDurationRow"
                title: "Reaction duration"
                suffix: "s"
                from: 1
                to: 30
                value: reactionsPage.settings.reactionTimeout
                onMoved: (value) => app.writeDuration("reactionTimeout", value)
            }
            SliderRow {
                objectName: "idleTriggerRow"
                title: "Idle trigger"
                suffix: "s"
                from: 30
                to: 1800
                value: reactionsPage.settings.idleThreshold
                onMoved: (value) => app.writeDuration("idleThreshold", value)
            }
            ToggleRow {
                objectName: "automaticSyncToggle"
                text: "Sync ZAVI automatically"
                checked: reactionsPage.settings.automaticZAVISync
                onToggled: app.writeSanitized("automaticZAVISync", checked)
            }
            RowLayout {
                NextReactionButton { id: nextReaction }
                ThemedButton {
                    objectName: "syncButton"
                    text: "Sync ZAVI"
                    enabled: !app.isSyncingZAVI
                    Accessible.name: text
                    onClicked: app.syncZAVI()
                }
            }
            SyncMessage {}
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
            Text {
                Layout.fillWidth: true
                text: "Claude overlay reactions are experimental and not reliable. Switching Claude chats is not a supported trigger."
                color: theme.secondaryText
                font.pixelSize: theme.caption
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
