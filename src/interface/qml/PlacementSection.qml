import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Where and how the reaction overlay sits, how the character sticker looks, and the reset of the
// saved overlay position.
SectionPage {
    id: placementPage
    objectName: "placementSection"
    readonly property var settings: app.settings
    readonly property var character: app.settings.character
    readonly property var anchorOptions: [
        { label: "Top left", value: "topLeft" }, { label: "Top center", value: "top" },
        { label: "Top right", value: "topRight" }, { label: "Center left", value: "left" },
        { label: "Center right", value: "right" }, { label: "Bottom left", value: "bottomLeft" },
        { label: "Bottom center", value: "bottom" }, { label: "Bottom right", value: "bottomRight" }
    ]

    SectionHeader {
        title: "Placement"
        subtitle: "Edit reaction and sticker placement inline."
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        Card {
            objectName: "reactionOverlayCard"
            radius: 18
            padding: 18
            spacing: 14
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop

            Text {
                text: "Reaction overlay"
                color: theme.primaryText
                font.pixelSize: theme.headline
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Text {
                    text: "Anchor"
                    color: theme.primaryText
                    font.pixelSize: theme.body
                    Accessible.ignored: true
                }
                ThemedComboBox {
                    objectName: "anchorPicker"
                    Layout.fillWidth: true
                    model: placementPage.anchorOptions
                    textRole: "label"
                    valueRole: "value"
                    currentIndex: placementPage.anchorOptions.findIndex(a => a.value === placementPage.settings.anchor)
                    Accessible.name: "Anchor"
                    onActivated: (index) => app.writeSanitized("anchor", placementPage.anchorOptions[index].value)
                }
            }
            SliderRow {
                objectName: "horizontalOffsetRow"
                title: "Horizontal offset"
                suffix: "px"
                from: -200
                to: 200
                value: placementPage.settings.horizontalOffset
                onMoved: (value) => app.writeDirect("horizontalOffset", value)
            }
            SliderRow {
                objectName: "verticalOffsetRow"
                title: "Vertical offset"
                suffix: "px"
                from: -200
                to: 200
                value: placementPage.settings.verticalOffset
                onMoved: (value) => app.writeDirect("verticalOffset", value)
            }
            SliderRow {
                objectName: "maximumWidthRow"
                title: "Maximum width"
                suffix: "px"
                from: 120
                to: 800
                value: placementPage.settings.maximumWidth
                onMoved: (value) => app.writeDirect("maximumWidth", value)
            }
            SliderRow {
                objectName: "maximumHeightRow"
                title: "Maximum height"
                suffix: "px"
                from: 120
                to: 800
                value: placementPage.settings.maximumHeight
                onMoved: (value) => app.writeDirect("maximumHeight", value)
            }
            SliderRow {
                objectName: "overlayOpacityRow"
                title: "Opacity"
                from: 0.1
                to: 1
                value: placementPage.settings.opacity
                onMoved: (value) => app.writeSanitized("opacity", value)
            }
            ToggleRow {
                objectName: "dragToggle"
                text: "Allow dragging"
                checked: placementPage.settings.dragEnabled
                onToggled: app.writeSanitized("dragEnabled", checked)
            }
            ToggleRow {
                objectName: "overlayHoverFadeToggle"
                text: "Fade on hover"
                checked: placementPage.settings.hoverFadeEnabled
                onToggled: app.writeSanitized("hoverFadeEnabled", checked)
            }
            ToggleRow {
                objectName: "clickThroughToggle"
                text: "Click through when idle"
                checked: placementPage.settings.clickThrough
                onToggled: app.writeSanitized("clickThrough", checked)
            }
        }

        Card {
            objectName: "characterStickerCard"
            radius: 18
            padding: 18
            spacing: 14
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop

            Text {
                text: "Character sticker"
                color: theme.primaryText
                font.pixelSize: theme.headline
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            SegmentedPicker {
                objectName: "layoutPicker"
                title: "Layout"
                options: [{ label: "Sticker", value: "sticker" }, { label: "Wallpaper", value: "wallpaper" }]
                current: placementPage.character.layout
                onActivated: (value) => app.writeCharacter("layout", value)
            }
            SliderRow {
                objectName: "stickerScaleRow"
                title: "Scale"
                from: 0.2
                to: 2
                value: placementPage.character.scale
                onMoved: (value) => app.writeCharacter("scale", value)
            }
            SliderRow {
                objectName: "stickerOpacityRow"
                title: "Opacity"
                from: 0
                to: 1
                value: placementPage.character.opacity
                onMoved: (value) => app.writeCharacter("opacity", value)
            }
            ToggleRow {
                objectName: "stickerHoverFadeToggle"
                text: "Fade on hover"
                checked: placementPage.character.hoverFadeEnabled
                onToggled: app.writeCharacter("hoverFadeEnabled", checked)
            }
            SliderRow {
                objectName: "stickerHoverOpacityRow"
                title: "Hover opacity"
                from: 0
                to: Math.max(placementPage.character.opacity, 0.01)
                value: placementPage.character.hoverOpacity
                enabled: placementPage.character.hoverFadeEnabled
                onMoved: (value) => app.writeCharacter("hoverOpacity", value)
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Qt.rgba(1, 1, 1, 0.12)
            }
            ThemedButton {
                objectName: "resetPositionButton"
                text: "Reset Saved Position"
                Accessible.name: text
                onClicked: app.resetSavedPosition()
            }
            Text {
                Layout.fillWidth: true
                text: "You can still drag overlays directly. These controls update the live overlay without opening legacy settings."
                color: theme.secondaryText
                font.pixelSize: theme.caption
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
