import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellowynd.Interface 1.0

// The character library: narrow by source and search, choose the character, mark it a
// favourite, import an image as a custom character and preview the chosen artwork. Placed in
// the management window (210, 210) and in the settings window (150, 120).
ColumnLayout {
    id: browser
    objectName: "characterLibraryBrowser"
    property int listMinimumHeight: 210
    property int previewDimension: 210
    readonly property var character: app.settings.character
    readonly property alias controller: controller
    readonly property Theme theme: Theme {}
    spacing: 12
    Layout.fillWidth: true

    CharacterLibraryBrowserController {
        id: controller
        bridge: app
        previewDimension: browser.previewDimension
    }
    // The preview is loaded when the view comes on screen, and again on each new location.
    onVisibleChanged: if (visible) controller.refreshPreview()
    Component.onCompleted: controller.refreshPreview()

    SegmentedPicker {
        objectName: "sourcePicker"
        title: "Source"
        stretch: false
        options: [{ label: "Vorn", value: "vorn" }, { label: "Custom", value: "custom" }, { label: "All", value: "all" }]
        current: browser.character.sourceFilter
        onActivated: (value) => app.writeCharacter("sourceFilter", value)
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.minimumWidth: 300
            spacing: 6

            TextField {
                id: search
                objectName: "characterSearchField"
                Layout.fillWidth: true
                placeholderText: "Search name or series"
                text: app.characterSearch
                selectByMouse: true
                Accessible.name: "Search name or series"
                onTextEdited: app.characterSearch = text
            }
            ListView {
                id: list
                objectName: "characterList"
                Layout.fillWidth: true
                Layout.minimumWidth: 300
                Layout.minimumHeight: browser.listMinimumHeight
                Layout.preferredHeight: browser.listMinimumHeight
                Layout.maximumHeight: Math.max(260, browser.listMinimumHeight)
                clip: true
                model: controller.library
                currentIndex: controller.library ? controller.library.selectedRow : -1
                highlightFollowsCurrentItem: false
                keyNavigationEnabled: true
                activeFocusOnTab: true
                boundsBehavior: Flickable.StopAtBounds
                Accessible.role: Accessible.List
                Accessible.name: "Characters"
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                // The arrow keys move the selection, which chooses the character at once.
                Keys.onUpPressed: if (currentIndex > 0) controller.selectRow(currentIndex - 1)
                Keys.onDownPressed: if (currentIndex < count - 1) controller.selectRow(Math.max(0, currentIndex + 1))

                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string displayName
                    required property string subtitle
                    objectName: "characterRow_" + index
                    width: ListView.view.width - 12
                    // The selected character's row, from the selection itself (the list's own
                    // current row may lag behind a change of the rows).
                    highlighted: controller.library !== null && index === controller.library.selectedRow
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    // Selected and hovered rows look different: the selection is filled in the
                    // accent colour, a hovered row only lightly.
                    background: Rectangle {
                        objectName: "rowFill"
                        radius: 8
                        color: row.highlighted ? Qt.rgba(0.75, 0.35, 0.95, row.down ? 0.42 : 0.34)
                                               : Qt.rgba(1, 1, 1, row.down ? 0.1 : row.hovered ? 0.05 : 0)
                        border.width: row.highlighted ? 1 : 0
                        border.color: Qt.rgba(0.85, 0.6, 1, 0.6)
                    }
                    Accessible.name: displayName + ", " + subtitle
                    contentItem: Column {
                        spacing: 2
                        Text {
                            text: row.displayName
                            color: browser.theme.primaryText
                            font.pixelSize: browser.theme.body
                            elide: Text.ElideRight
                            width: row.availableWidth
                        }
                        Text {
                            text: row.subtitle
                            color: browser.theme.secondaryText
                            font.pixelSize: browser.theme.caption
                            elide: Text.ElideRight
                            width: row.availableWidth
                        }
                    }
                    onClicked: controller.selectRow(index)
                }
            }
        }

        Item {
            id: pane
            objectName: "previewPane"
            Layout.preferredWidth: browser.previewDimension
            Layout.preferredHeight: browser.previewDimension
            Layout.minimumWidth: browser.previewDimension
            Layout.maximumWidth: browser.previewDimension
            Layout.alignment: Qt.AlignTop
            readonly property var preview: controller.preview
            // "none", "image", "failed" or "unavailable": the state the pane shows.
            readonly property string shows: !controller.hasPreviewLocation ? "none"
                : (preview && preview.hasImage) ? "image"
                : (preview && preview.status === 2) ? "failed" : "unavailable"

            CharacterPreviewImage {
                objectName: "previewImage"
                anchors.fill: parent
                model: pane.preview
                visible: pane.shows === "image"
                Accessible.role: Accessible.Graphic
                Accessible.name: app.selectedCharacterRecord ? app.selectedCharacterRecord.displayName : ""
            }
            Column {
                objectName: "previewEmpty"
                anchors.centerIn: parent
                // Inside the pane with a margin, however small the pane: the title wraps.
                width: pane.width - 16
                visible: pane.shows !== "image"
                spacing: 6
                readonly property string title: pane.shows === "none" ? "No Preview"
                    : pane.shows === "failed" ? "Preview Failed" : "Preview Unavailable"
                readonly property string symbol: pane.shows === "none" ? "photo"
                    : pane.shows === "failed" ? "exclamationmark.triangle" : "photo.badge.exclamationmark"
                Accessible.role: Accessible.StaticText
                Accessible.name: title
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: symbols.glyph(parent.symbol)
                    font.family: symbols.fontFamily
                    font.pixelSize: 34
                    color: browser.theme.secondaryText
                    Accessible.ignored: true
                }
                Text {
                    objectName: "previewEmptyTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: parent.title
                    color: browser.theme.secondaryText
                    font.pixelSize: browser.theme.headline
                    font.bold: true
                    Accessible.ignored: true
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        ThemedButton {
            objectName: "importButton"
            text: "Import Custom Character…"
            focusPolicy: Qt.StrongFocus
            font.capitalization: Font.MixedCase
            Accessible.name: text
            onClicked: importer.open()
        }
        Item { Layout.fillWidth: true }
        ThemedButton {
            objectName: "favoriteToggle"
            text: "Favorite"
            checkable: true
            checked: controller.isFavorite
            enabled: controller.favoriteEnabled
            focusPolicy: Qt.StrongFocus
            font.capitalization: Font.MixedCase
            Accessible.name: text
            Accessible.checkable: true
            Accessible.checked: checked
            onToggled: controller.setFavorite(checked)
        }
    }

    Text {
        objectName: "characterError"
        visible: app.characterError !== null && app.characterError !== undefined
        text: visible ? app.characterError : ""
        color: "#ff453a"
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        font.pixelSize: browser.theme.body
    }

    // Exactly what the import takes: these extensions, in any letter case.
    FileChooser {
        id: importer
        objectName: "characterImporter"
        title: "Import Custom Character"
        filterName: "Images"
        filterPatterns: ["*.png", "*.jpg", "*.jpeg", "*.gif", "*.webp", "*.PNG", "*.JPG", "*.JPEG", "*.GIF", "*.WEBP"]
        startFolder: portal.picturesFolder()
        onAccepted: (location) => app.importCustomCharacter(location)
    }
}
