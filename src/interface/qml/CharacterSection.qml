import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Choose the character, how it is drawn and how favourites rotate.
SectionPage {
    id: characterPage
    objectName: "characterSection"
    readonly property var character: app.settings.character
    readonly property bool shown: character.enabled

    SectionHeader {
        title: "Character"
        subtitle: app.selectedCharacterRecord ? app.selectedCharacterRecord.displayName : "No character selected"
    }

    // The character library browser, shared with the settings window, when it is part of the build.
    Card {
        objectName: "libraryCard"
        radius: 18
        padding: 18
        visible: management.hasCharacterLibrary
        Layout.fillWidth: true
        Loader {
            id: library
            Layout.fillWidth: true
            source: management.hasCharacterLibrary ? "CharacterLibraryBrowser.qml" : ""
            onLoaded: {
                if (item.hasOwnProperty("listMinimumHeight")) item.listMinimumHeight = 210
                if (item.hasOwnProperty("previewDimension")) item.previewDimension = 210
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        Card {
            objectName: "appearanceCard"
            radius: 18
            padding: 18
            spacing: 14
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop

            ToggleRow {
                objectName: "showCharacterToggle"
                text: "Show character"
                checked: characterPage.character.enabled
                onToggled: app.writeCharacter("enabled", checked)
            }
            ColumnLayout {
                id: appearanceGroup
                objectName: "appearanceGroup"
                Layout.fillWidth: true
                spacing: 14
                enabled: characterPage.shown
                opacity: theme.dimmed(appearanceGroup)

                SegmentedPicker {
                    objectName: "artworkPicker"
                    title: "Artwork"
                    options: [{ label: "Sticker", value: "sticker" }, { label: "Wallpaper", value: "wallpaper" }]
                    current: characterPage.character.layout
                    onActivated: (value) => app.writeCharacter("layout", value)
                }
                SliderRow {
                    objectName: "scaleRow"
                    title: "Scale"
                    from: 0.2
                    to: 2
                    value: characterPage.character.scale
                    onMoved: (value) => app.writeCharacter("scale", value)
                }
                SliderRow {
                    objectName: "opacityRow"
                    title: "Opacity"
                    from: 0
                    to: 1
                    value: characterPage.character.opacity
                    onMoved: (value) => app.writeCharacter("opacity", value)
                }
                ToggleRow {
                    objectName: "flipToggle"
                    text: "Flip horizontally"
                    checked: characterPage.character.flipped
                    onToggled: app.writeCharacter("flipped", checked)
                }
                ToggleRow {
                    objectName: "hoverFadeToggle"
                    text: "Fade when pointer hovers"
                    checked: characterPage.character.hoverFadeEnabled
                    onToggled: app.writeCharacter("hoverFadeEnabled", checked)
                }
                SliderRow {
                    objectName: "hoverOpacityRow"
                    title: "Hover opacity"
                    from: 0
                    to: Math.max(characterPage.character.opacity, 0.01)
                    value: characterPage.character.hoverOpacity
                    enabled: characterPage.character.hoverFadeEnabled
                    onMoved: (value) => app.writeCharacter("hoverOpacity", value)
                }
                SegmentedPicker {
                    objectName: "reactionBehaviorPicker"
                    title: "During reactions"
                    options: [{ label: "Stay visible", value: "remainVisible" }, { label: "Hide", value: "hideDuringReaction" }]
                    current: characterPage.character.reactionBehavior
                    onActivated: (value) => app.writeCharacter("reactionBehavior", value)
                }
            }
        }

        Card {
            objectName: "livePreviewCard"
            radius: 18
            padding: 18
            spacing: 14
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop

            SymbolLabel {
                text: "Live preview behavior"
                symbol: "eye.fill"
                pixelSize: theme.headline
                weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: "Selecting a character updates the tovrel immediately. The preview above remains visible while this window is frontmost."
                color: theme.secondaryText
                font.pixelSize: theme.callout
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ToggleRow {
                objectName: "rotateFavoritesToggle"
                text: "Rotate favorites"
                checked: characterPage.character.rotatesFavorites
                onToggled: app.writeCharacter("rotatesFavorites", checked)
            }
            SliderRow {
                objectName: "rotationIntervalRow"
                title: "Rotation interval"
                suffix: "s"
                from: 30
                to: 3600
                value: characterPage.character.rotationInterval
                enabled: characterPage.character.rotatesFavorites
                onMoved: (value) => app.writeCharacterDuration("rotationInterval", value)
            }
            ThemedButton {
                objectName: "nextFavoriteButton"
                text: "Next Favorite Character"
                enabled: characterPage.character.favoriteIDs.length > 0
                Accessible.name: text
                onClicked: app.nextFavoriteCharacter()
            }
        }
    }
}
