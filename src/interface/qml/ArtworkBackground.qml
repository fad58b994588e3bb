import QtQuick

// The window's background: the base colour, the wallpaper filling the window, a leading-to-
// trailing darkening gradient and a light dimming over everything.
Item {
    id: background
    readonly property color baseColor: Qt.rgba(0.035, 0.025, 0.07, 1)

    Rectangle {
        anchors.fill: parent
        color: background.baseColor
    }
    Image {
        anchors.fill: parent
        visible: management.hasWallpaper
        source: management.hasWallpaper ? "image://tovrel/wallpaper" : ""
        // Decoded once at the screen's size, so resizing the window never reloads it.
        sourceSize: Qt.size(Math.max(1, Screen.width * Screen.devicePixelRatio),
                            Math.max(1, Screen.height * Screen.devicePixelRatio))
        fillMode: Image.PreserveAspectCrop
        smooth: true
        mipmap: true
        clip: true
        // Read on the image thread: the window shows without waiting for the large decode.
        asynchronous: true
        Accessible.ignored: true
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.72) }
            GradientStop { position: 0.5; color: Qt.rgba(0.035, 0.025, 0.07, 0.54) }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.28) }
        }
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.12)
    }
}
