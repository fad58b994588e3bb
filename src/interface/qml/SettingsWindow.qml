import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Every setting of the document in one form. Each control writes one field into a fresh copy
// of the published settings and commits it; the control shows the stored value once the
// coordinator publishes it.
ApplicationWindow {
    id: window
    objectName: "settingsWindow"
    title: "Pellowynd Settings"
    width: 560
    minimumWidth: 560
    maximumWidth: 560
    height: 760
    minimumHeight: 720
    color: "#1c1b22"
    Material.theme: Material.Dark
    Material.accent: Material.Purple
    // Menus, drop-down lists, tooltips and dialogs draw on this: opaque and in the window's theme.
    Material.background: theme.popupBackground
    readonly property var settings: app.settings
    readonly property Theme theme: Theme {}

    component Row2: RowLayout {
        Layout.fillWidth: true
        spacing: 12
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Qt.rgba(1, 1, 1, 0.08)
    }
    component PlainSlider: ColumnLayout {
        id: plain
        property string title
        property real value
        property real from: 0
        property real to: 1
        signal moved(real value)
        readonly property alias slider: slider
        Layout.fillWidth: true
        spacing: 2
        Text {
            text: plain.title
            color: window.theme.primaryText
            font.pixelSize: window.theme.body
            Accessible.ignored: true
        }
        ThemedSlider {
            id: slider
            objectName: plain.objectName + "Slider"
            Layout.fillWidth: true
            from: plain.from
            to: plain.to
            keyStep: 0.01
            value: plain.value
            Accessible.name: plain.title
            onMoved: plain.moved(value)
            onKeyMoved: (value) => plain.moved(value)
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        // Shown beside the form, in its right margin, whenever the form is longer than the window.
        ScrollBar.vertical.policy: form.implicitHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: form
            width: scroller.availableWidth - 40
            x: 20
            spacing: 10

            Item { implicitHeight: 10 }

            CharacterSettingsSection {}

            Divider {}

            SegmentedPicker {
                objectName: "modePicker"
                title: "Mode"
                options: [{ label: "Zavi", value: "zavi" }, { label: "Persistent", value: "persistent" },
                          { label: "Paused", value: "paused" }]
                current: window.settings.mode
                onActivated: (value) => app.writeDirect("mode", value)
            }
            ToggleRow {
                objectName: "automaticZAVISyncToggle"
                text: "Automatic ZAVI sync"
                checked: window.settings.automaticZAVISync
                onToggled: app.writeDirect("automaticZAVISync", checked)
            }
            Row2 {
                NumberField {
                    objectName: "protectedDurationField"
                    title: "Protected duration (seconds)"
                    Layout.fillWidth: true
                    value: window.settings.protectedDuration
                    onCommitted: (value) => app.writeSanitized("protectedDuration", value)
                }
                NumberField {
                    objectName: "reactionTimeoutField"
                    title: "Reaction timeout (seconds)"
                    Layout.fillWidth: true
                    value: window.settings.reactionTimeout
                    onCommitted: (value) => app.writeSanitized("reactionTimeout", value)
                }
            }
            Row2 {
                NumberField {
                    objectName: "idleThresholdField"
                    title: "Idle threshold (seconds)"
                    Layout.fillWidth: true
                    value: window.settings.idleThreshold
                    onCommitted: (value) => app.writeSanitized("idleThreshold", value)
                }
                NumberField {
                    objectName: "idleTimeoutField"
                    title: "Idle timeout (seconds)"
                    Layout.fillWidth: true
                    value: window.settings.idleTimeout
                    onCommitted: (value) => app.writeSanitized("idleTimeout", value)
                }
            }
            PlainSlider {
                objectName: "hoverOpacity"
                title: "Hover opacity"
                from: 0
                to: 1
                value: window.settings.hoverOpacity
                onMoved: (value) => app.writeDirect("hoverOpacity", value)
            }
            ToggleRow {
                objectName: "hoverFadeToggle"
                text: "Fade on hover"
                checked: window.settings.hoverFadeEnabled
                onToggled: app.writeDirect("hoverFadeEnabled", checked)
            }
            ToggleRow {
                objectName: "dragToggle"
                text: "Allow dragging"
                checked: window.settings.dragEnabled
                onToggled: app.writeDirect("dragEnabled", checked)
            }
            ToggleRow {
                objectName: "persistentClickThroughToggle"
                text: "Persistent mode click through"
                checked: window.settings.persistentClickThrough
                onToggled: app.writeDirect("persistentClickThrough", checked)
            }
            ToggleRow {
                objectName: "goalReactionsToggle"
                text: "Goal reactions"
                checked: window.settings.goalReactionsEnabled
                onToggled: app.writeDirect("goalReactionsEnabled", checked)
            }
            ToggleRow {
                objectName: "activityDismissalToggle"
                text: "Activity dismissal"
                checked: window.settings.activityDismissalEnabled
                onToggled: app.writeDirect("activityDismissalEnabled", checked)
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "Anchor"
                    color: window.theme.primaryText
                    font.pixelSize: window.theme.body
                    Accessible.ignored: true
                }
                Item { Layout.fillWidth: true }
                ThemedComboBox {
                    objectName: "anchorPicker"
                    Layout.preferredWidth: 180
                    model: ["topLeft", "top", "topRight", "left", "right", "bottomLeft", "bottom", "bottomRight"]
                    currentIndex: model.indexOf(window.settings.anchor)
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "Anchor"
                    onActivated: (index) => app.writeDirect("anchor", model[index])
                }
            }
            Row2 {
                NumberField {
                    objectName: "horizontalOffsetField"
                    decimals: 0  // whole pixels
                    title: "Horizontal offset"
                    Layout.fillWidth: true
                    value: window.settings.horizontalOffset
                    onCommitted: (value) => app.writeDirect("horizontalOffset", value)
                }
                NumberField {
                    objectName: "verticalOffsetField"
                    decimals: 0  // whole pixels
                    title: "Vertical offset"
                    Layout.fillWidth: true
                    value: window.settings.verticalOffset
                    onCommitted: (value) => app.writeDirect("verticalOffset", value)
                }
            }
            Row2 {
                NumberField {
                    objectName: "maximumWidthField"
                    decimals: 0  // whole pixels
                    title: "Maximum width"
                    Layout.fillWidth: true
                    value: window.settings.maximumWidth
                    onCommitted: (value) => app.writeDirect("maximumWidth", value)
                }
                NumberField {
                    objectName: "maximumHeightField"
                    decimals: 0  // whole pixels
                    title: "Maximum height"
                    Layout.fillWidth: true
                    value: window.settings.maximumHeight
                    onCommitted: (value) => app.writeDirect("maximumHeight", value)
                }
            }
            PlainSlider {
                objectName: "opacity"
                title: "Opacity"
                from: 0.1
                to: 1
                value: window.settings.opacity
                onMoved: (value) => app.writeDirect("opacity", value)
            }
            ToggleRow {
                objectName: "clickThroughToggle"
                text: "Click through"
                checked: window.settings.clickThrough
                onToggled: app.writeDirect("clickThrough", checked)
            }
            NumberField {
                objectName: "rotationIntervalField"
                title: "Rotation interval (seconds)"
                Layout.fillWidth: true
                value: window.settings.changeIntervalSeconds
                onCommitted: (value) => app.writeDirect("changeIntervalSeconds", value)
            }
            ToggleRow {
                objectName: "suggestiveToggle"
                text: "Allow suggestive assets"
                checked: window.settings.suggestiveEnabled
                onToggled: app.writeDirect("suggestiveEnabled", checked)
            }
            ToggleRow {
                objectName: "launchAtLoginToggle"
                text: "Launch at login"
                checked: window.settings.launchAtLogin
                onToggled: app.writeDirect("launchAtLogin", checked)
            }
            // A refused registration says why beside the switch, not only in the other window.
            Text {
                objectName: "launchAtLoginMessage"
                readonly property string prefix: "Unable to update launch at login: "
                Layout.fillWidth: true
                visible: app.statusText.startsWith(prefix)
                text: visible ? app.statusText.substring(prefix.length) : ""
                wrapMode: Text.Wrap
                color: window.theme.systemOrange
                font.pixelSize: window.theme.caption
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            SegmentedPicker {
                objectName: "updateChannelPicker"
                title: "Update channel"
                enabled: updates !== null && updates.updatesEnabled
                options: [{ label: "Stable", value: "stable" }, { label: "Beta", value: "beta" }]
                current: updates ? updates.channel : "stable"
                onActivated: (value) => { if (updates) updates.channel = value }
            }
            Text {
                objectName: "updatesCaption"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: settingsWindow.updatesCaption
                color: window.theme.secondaryText
                font.pixelSize: window.theme.caption
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "localFolderText"
                    Layout.fillWidth: true
                    text: settingsWindow.localFolderText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    color: window.theme.primaryText
                    font.pixelSize: window.theme.body
                    Accessible.name: text
                }
                ThemedButton {
                    objectName: "chooseFolderButton"
                    text: "Choose…"
                    focusPolicy: Qt.StrongFocus
                    font.capitalization: Font.MixedCase
                    Accessible.name: "Choose local asset folder"
                    onClicked: folderChooser.open()
                }
            }
            ThemedButton {
                objectName: "resetPositionButton"
                text: "Reset Position"
                focusPolicy: Qt.StrongFocus
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: settingsWindow.resetPosition()
            }
            ThemedButton {
                objectName: "resetDefaultsButton"
                text: "Reset to Defaults"
                focusPolicy: Qt.StrongFocus
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: settingsWindow.resetToDefaults()
            }
            Item { implicitHeight: 16 }
        }
    }

    FileChooser {
        id: folderChooser
        objectName: "folderChooser"
        title: "Choose Local Asset Folder"
        selectFolder: true
        // The folder chosen before, else home.
        startFolder: settingsWindow.localFolderLocation
        onAccepted: (location) => settingsWindow.chooseLocalAssetDirectory(location)
    }

    FocusRing {}

    // Closing hides the window; the program goes on in the tray.
    onClosing: (close) => { close.accepted = false; window.hide() }
}
