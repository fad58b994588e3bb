import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Pellowynd.Interface 1.0

// Chooses one file (or one folder) for the window: with the desktop's own chooser through the
// desktop portal where one runs, otherwise with this window's own chooser: titled, in the
// window's colours, with Open and Cancel, starting in `startFolder`.
Item {
    id: chooser
    property string title
    property bool selectFolder: false
    property string filterName
    property var filterPatterns: []
    property url startFolder
    signal accepted(url location)
    signal rejected()
    readonly property alias portal: portal
    readonly property alias fallback: dialog
    readonly property Theme theme: Theme {}

    function open() {
        portal.window = chooser.Window.window
        portal.open()
    }

    PortalFileChooser {
        id: portal
        title: chooser.title
        acceptLabel: "Open"
        selectFolder: chooser.selectFolder
        filterName: chooser.filterName
        filterPatterns: chooser.filterPatterns
        startFolder: chooser.startFolder
        onAccepted: (location) => chooser.accepted(location)
        onRejected: chooser.rejected()
        onFallbackRequested: dialog.openAt(chooser.startFolder)
    }

    Dialog {
        id: dialog
        objectName: "fallbackChooser"
        parent: Overlay.overlay
        title: chooser.title
        modal: true
        focus: true
        anchors.centerIn: parent
        width: Math.min(620, parent ? parent.width - 40 : 620)
        height: Math.min(480, parent ? parent.height - 40 : 480)
        padding: 14
        // The chosen entry: a file, or a folder in folder mode; the folder shown otherwise.
        property url chosen
        readonly property url choice: chooser.selectFolder && chosen.toString().length === 0
                                       ? folders.folder : chosen

        function openAt(folder) {
            folders.folder = folder.toString().length > 0 ? folder : portal.picturesFolder()
            chosen = ""
            open()
        }
        function openFolder(url) {
            folders.folder = url
            chosen = ""
        }

        // The window behind darkens, as a dark window's modal does.
        Overlay.modal: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.55)
        }
        background: Rectangle {
            objectName: "fallbackChooserBackground"
            color: chooser.theme.popupBackground
            radius: 12
            border.color: Qt.rgba(1, 1, 1, 0.14)
        }
        header: Label {
            objectName: "fallbackChooserTitle"
            text: dialog.title
            color: chooser.theme.primaryText
            font.pixelSize: chooser.theme.headline
            font.weight: Font.DemiBold
            padding: 14
            bottomPadding: 4
        }

        contentItem: ColumnLayout {
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                ThemedButton {
                    objectName: "fallbackChooserUp"
                    text: "Up"
                    font.capitalization: Font.MixedCase
                    enabled: folders.parentFolder.toString().length > 0
                    Accessible.name: "Parent folder"
                    onClicked: dialog.openFolder(folders.parentFolder)
                }
                Label {
                    objectName: "fallbackChooserPath"
                    Layout.fillWidth: true
                    text: decodeURIComponent(folders.folder.toString().replace(/^file:\/\//, ""))
                    color: chooser.theme.primaryText
                    font.pixelSize: chooser.theme.body
                    elide: Text.ElideMiddle
                    Accessible.name: text
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Qt.rgba(0, 0, 0, 0.25)
                radius: 8
                border.color: Qt.rgba(1, 1, 1, 0.1)
                ListView {
                    id: entries
                    objectName: "fallbackChooserList"
                    anchors.fill: parent
                    anchors.margins: 4
                    clip: true
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    Accessible.role: Accessible.List
                    Accessible.name: chooser.selectFolder ? "Folders" : "Files"
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    model: FolderListModel {
                        id: folders
                        showDirsFirst: true
                        showDotAndDotDot: false
                        showFiles: !chooser.selectFolder
                        caseSensitive: false
                        nameFilters: chooser.filterPatterns
                    }
                    delegate: ItemDelegate {
                        id: entry
                        required property int index
                        required property string fileName
                        required property url fileUrl
                        required property bool fileIsDir
                        objectName: "fallbackChooserEntry_" + fileName
                        width: ListView.view.width
                        highlighted: dialog.chosen.toString() === fileUrl.toString()
                        text: (fileIsDir ? "\u25B8 " : "") + fileName
                        Accessible.name: fileName
                        background: Rectangle {
                            radius: 6
                            color: entry.highlighted ? Qt.rgba(0.75, 0.35, 0.95, 0.34)
                                                     : Qt.rgba(1, 1, 1, entry.hovered ? 0.05 : 0)
                        }
                        contentItem: Text {
                            text: entry.text
                            color: chooser.theme.primaryText
                            font.pixelSize: chooser.theme.body
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: {
                            entries.currentIndex = index
                            if (fileIsDir && !chooser.selectFolder) dialog.openFolder(fileUrl)
                            else dialog.chosen = fileUrl
                        }
                        onDoubleClicked: {
                            if (fileIsDir) dialog.openFolder(fileUrl)
                            else dialog.accept()
                        }
                    }
                }
            }
        }

        footer: DialogButtonBox {
            objectName: "fallbackChooserButtons"
            background: Item {}
            ThemedButton {
                objectName: "fallbackChooserCancel"
                text: "Cancel"
                font.capitalization: Font.MixedCase
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            ThemedButton {
                objectName: "fallbackChooserOpen"
                text: "Open"
                highlighted: true
                font.capitalization: Font.MixedCase
                // A file must be chosen first; a folder chooser can always take the folder shown.
                enabled: chooser.selectFolder || dialog.chosen.toString().length > 0
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        onAccepted: {
            if (dialog.choice.toString().length > 0) chooser.accepted(dialog.choice)
        }
        onRejected: chooser.rejected()
    }
}
