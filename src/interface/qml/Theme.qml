import QtQuick

// Fonts and colours shared by the management window's documents: the text styles, the
// secondary foreground and the system colours that the window names.
QtObject {
    readonly property color primaryText: "#f4f1fa"
    readonly property color secondaryText: Qt.rgba(0.92, 0.9, 0.97, 0.62)
    readonly property color systemGreen: "#32d74b"
    readonly property color systemOrange: "#ff9f0a"
    readonly property color systemPurple: "#bf5af2"
    // Popups, menus and dialogs: opaque, a shade above the window's background.
    readonly property color popupBackground: "#2a2336"
    // The keyboard focus ring of every control.
    readonly property color focusRing: "#e2c6ff"
    // The one disabled look: a disabled control keeps its colours and is drawn at this opacity,
    // once (a control inside a disabled group is not dimmed again).
    readonly property real disabledOpacity: 0.5
    // The opacity of `item` for its enabled state: dimmed where it is the outermost disabled item.
    function dimmed(item) {
        if (!item || item.enabled) return 1
        return item.parent && !item.parent.enabled ? 1 : disabledOpacity
    }

    readonly property int largeTitle: 26
    readonly property int title3: 18
    readonly property int headline: 14
    readonly property int body: 13
    readonly property int callout: 13
    readonly property int subheadline: 12
    readonly property int caption: 11
    readonly property int caption2: 10
}
