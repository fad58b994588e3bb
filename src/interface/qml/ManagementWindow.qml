import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The management window: the sidebar of six sections beside the selected section's page, over
// the artwork background. Everything shown comes from `app`; closing only hides the window.
ApplicationWindow {
    id: window
    objectName: "managementWindow"
    title: "Pellowynd"
    width: 1040
    height: 680
    minimumWidth: 940
    minimumHeight: 620
    color: "#09060f"
    Material.theme: Material.Dark
    Material.accent: "#bf5af2"
    Material.primary: "#bf5af2"
    // Menus, drop-down lists, tooltips and dialogs draw on this: opaque, never the page beneath.
    Material.background: theme.popupBackground
    // The texts are the system's own: buttons keep their letter case.
    font.capitalization: Font.MixedCase

    // The smallest size the content is laid out at; a window smaller than this (a screen too
    // small for it) scrolls its content instead.
    readonly property int contentMinimumWidth: 940
    readonly property int contentMinimumHeight: 620

    // The selected section's title; the only state the window keeps.
    property string selection: "Overview"
    // Bumped whenever the page scrolls, so the cards' material follows what lies behind them.
    property int backdropRevision: 0
    readonly property Theme theme: Theme {}

    function select(title) {
        selection = title
    }

    // Scrolls `flickable` so that `item` (inside it) shows, with a small margin.
    function reveal(flickable, item) {
        const at = item.mapToItem(flickable.contentItem, 0, 0)
        if (at.y < flickable.contentY) {
            flickable.contentY = Math.max(0, at.y - 12)
        } else if (at.y + item.height > flickable.contentY + flickable.height) {
            flickable.contentY = Math.min(Math.max(0, flickable.contentHeight - flickable.height),
                                          at.y + item.height - flickable.height + 12)
        }
        if (at.x < flickable.contentX) {
            flickable.contentX = Math.max(0, at.x - 12)
        } else if (at.x + item.width > flickable.contentX + flickable.width) {
            flickable.contentX = Math.min(Math.max(0, flickable.contentWidth - flickable.width),
                                          at.x + item.width - flickable.width + 12)
        }
    }

    // Tab may land on a control below the fold: scroll the page so that it shows, and the
    // window's content too where the window is smaller than its content.
    onActiveFocusItemChanged: {
        const item = activeFocusItem
        if (!item) return
        let ancestor = item
        while (ancestor && ancestor !== page) ancestor = ancestor.parent
        if (ancestor) reveal(detail.contentItem, item)
        if (frame.interactive) reveal(frame, item)
    }

    onClosing: (close) => {
        close.accepted = false
        window.hide()
    }

    ArtworkBackground {
        anchors.fill: parent
    }

    Flickable {
        id: frame
        objectName: "windowContent"
        anchors.fill: parent
        contentWidth: Math.max(width, window.contentMinimumWidth)
        contentHeight: Math.max(height, window.contentMinimumHeight)
        interactive: contentWidth > width || contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: frame.contentHeight > frame.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ScrollBar.horizontal: ScrollBar {
            policy: frame.contentWidth > frame.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

    RowLayout {
        x: 18
        y: 18
        width: frame.contentWidth - 36
        height: frame.contentHeight - 36
        spacing: 18

        Card {
            id: sidebarCard
            objectName: "sidebarCard"
            radius: 20
            padding: 14
            spacing: 8
            Layout.preferredWidth: 220
            Layout.fillHeight: true

            RowLayout {
                spacing: 10
                Layout.bottomMargin: 10
                Image {
                    visible: management.hasMenuBarIcon
                    source: management.hasMenuBarIcon ? "image://tovrel/menubaricon" : ""
                    sourceSize: Qt.size(68, 68)
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 34
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    Accessible.ignored: true
                }
                ColumnLayout {
                    spacing: 1
                    Text {
                        text: "Pellowynd"
                        color: theme.primaryText
                        font.pixelSize: theme.headline
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        text: "Local tovrel"
                        color: theme.secondaryText
                        font.pixelSize: theme.caption
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            // The sections: Tab reaches the selected one, the arrow keys move the selection.
            FocusScope {
                id: sidebar
                objectName: "sidebar"
                Layout.fillWidth: true
                implicitHeight: sectionColumn.implicitHeight
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Sections"

                function move(step) {
                    const sections = management.sections
                    let index = sections.findIndex(s => s.title === window.selection)
                    index = Math.max(0, Math.min(sections.length - 1, index + step))
                    // The focus moves first, from the keyboard, so its ring stays; selecting
                    // afterwards finds it already there.
                    sectionRepeater.itemAt(index).forceActiveFocus(Qt.TabFocusReason)
                    window.select(sections[index].title)
                }
                Keys.onUpPressed: move(-1)
                Keys.onDownPressed: move(1)

                Column {
                    id: sectionColumn
                    width: parent.width
                    spacing: 8
                    Repeater {
                        id: sectionRepeater
                        model: management.sections
                        delegate: SidebarButton {
                            required property var modelData
                            text: modelData.title
                            symbol: modelData.symbol
                            selected: window.selection === modelData.title
                            focus: selected
                            // Only the selected entry is a Tab stop; the arrows move within the list.
                            activeFocusOnTab: selected
                            onClicked: window.select(modelData.title)
                        }
                    }
                }
            }
        }

        ScrollView {
            id: detail
            objectName: "detail"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Whenever the page is longer than the detail, its scroll bar shows beside the page,
            // never over the cards' edges.
            readonly property bool scrolls: page.height > availableHeight
            readonly property real barRoom: scrolls ? ScrollBar.vertical.width + 4 : 0
            contentWidth: availableWidth - barRoom
            ScrollBar.vertical.policy: scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Connections {
                target: detail.contentItem
                function onContentYChanged() { window.backdropRevision++ }
            }

            Loader {
                id: page
                objectName: "sectionPage"
                width: detail.availableWidth - detail.barRoom
                source: window.selection + "Section.qml"
                onLoaded: window.backdropRevision++
            }
        }
    }

    }

    FocusRing {}

    // The privacy badge sits at the bottom of the sidebar card.
    Card {
        objectName: "privacyBadge"
        parent: sidebarCard
        radius: 14
        padding: 12
        spacing: 5
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 14

        SymbolLabel {
            text: "Privacy-safe"
            symbol: "lock.shield.fill"
            color: theme.systemGreen
            pixelSize: theme.caption
            weight: Font.DemiBold
        }
        Text {
            text: "No chat contents collected"
            color: theme.secondaryText
            font.pixelSize: theme.caption2
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
