import QtQuick

// Fonts and colours shared by the management window's documents: the text styles, the
// secondary foreground and the system colours that the window names.
QtObject {
    readonly property color primaryText: "#f4f1fa"
    readonly property color secondaryText: Qt.rgba(0.92, 0.9, 0.97, 0.62)
    readonly property color systemGreen: "#32d74b"
    readonly property color systemOrange: "#ff9f0a"
    readonly property color systemPurple: "#bf5af2"

    readonly property int largeTitle: 26
    readonly property int title3: 18
    readonly property int headline: 14
    readonly property int body: 13
    readonly property int callout: 13
    readonly property int subheadline: 12
    readonly property int caption: 11
    readonly property int caption2: 10
}
