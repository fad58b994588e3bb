import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Character" section of the settings window: the layer toggle, the library at its small
// size and the nine rows of how the character is drawn, each committed through the character
// binding (which clamps the character settings).
ColumnLayout {
    id: section
    objectName: "characterSettingsSection"
    readonly property var character: app.settings.character
    readonly property Theme theme: Theme {}
    spacing: 10
    Layout.fillWidth: true

    Text {
        text: "Character"
        color: theme.primaryText
        font.pixelSize: theme.headline
        font.bold: true
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    ToggleRow {
        objectName: "showCharacterLayer"
        text: "Show character layer"
        checked: section.character.enabled
        onToggled: app.writeCharacter("enabled", checked)
    }
    CharacterLibraryBrowser {
        listMinimumHeight: 150
        previewDimension: 120
    }

    ColumnLayout {
        id: controls
        objectName: "characterControls"
        Layout.fillWidth: true
        spacing: 8
        enabled: section.character.enabled
        opacity: section.theme.dimmed(controls)

        SegmentedPicker {
            objectName: "characterLayoutPicker"
            title: "Artwork"
            options: [{ label: "Sticker", value: "sticker" }, { label: "Wallpaper", value: "wallpaper" }]
            current: section.character.layout
            onActivated: (value) => app.writeCharacter("layout", value)
        }
        CharacterSliderRow {
            objectName: "characterScale"
            title: "Scale"
            from: 0.2
            to: 2
            value: section.character.scale
            onMoved: (value) => app.writeCharacter("scale", value)
        }
        CharacterSliderRow {
            objectName: "characterOpacity"
            title: "Opacity"
            from: 0
            to: 1
            value: section.character.opacity
            onMoved: (value) => app.writeCharacter("opacity", value)
        }
        ToggleRow {
            objectName: "characterFlipped"
            text: "Flip horizontally"
            checked: section.character.flipped
            onToggled: app.writeCharacter("flipped", checked)
        }
        ToggleRow {
            objectName: "characterHoverFade"
            text: "Fade on hover"
            checked: section.character.hoverFadeEnabled
            onToggled: app.writeCharacter("hoverFadeEnabled", checked)
        }
        CharacterSliderRow {
            objectName: "characterHoverOpacity"
            title: "Hover opacity"
            from: 0
            to: Math.max(0.01, section.character.opacity)
            value: section.character.hoverOpacity
            enabled: section.character.hoverFadeEnabled
            onMoved: (value) => app.writeCharacter("hoverOpacity", value)
        }
        SegmentedPicker {
            objectName: "characterReactionBehavior"
            title: "During reactions"
            options: [{ label: "Remain visible", value: "remainVisible" }, { label: "Hide", value: "hideDuringReaction" }]
            current: section.character.reactionBehavior
            onActivated: (value) => app.writeCharacter("reactionBehavior", value)
        }
        ToggleRow {
            objectName: "characterRotatesFavorites"
            text: "Rotate favorites"
            checked: section.character.rotatesFavorites
            onToggled: app.writeCharacter("rotatesFavorites", checked)
        }
        RowLayout {
            id: rotationRow
            Layout.fillWidth: true
            enabled: section.character.rotatesFavorites
            opacity: section.theme.dimmed(rotationRow)
            Text {
                text: "Rotation interval"
                color: section.theme.primaryText
                font.pixelSize: section.theme.body
                Accessible.ignored: true
            }
            Item { Layout.fillWidth: true }
            NumberField {
                objectName: "characterRotationInterval"
                title: "Seconds"
                fieldWidth: 90
                value: section.character.rotationInterval
                onCommitted: (value) => app.writeCharacter("rotationInterval", value)
            }
            Text {
                text: "seconds"
                color: section.theme.secondaryText
                font.pixelSize: section.theme.body
                Accessible.ignored: true
            }
        }
    }
}
