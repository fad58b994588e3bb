import QtQuick
import QtQuick.Controls

// A drop-down whose list is drawn on the window's opaque popup colour with an outline: readable
// over whatever lies beneath it, also where the style's shadow effect cannot be drawn.
ComboBox {
    id: box
    readonly property Theme theme: Theme {}
    focusPolicy: Qt.StrongFocus
    popup.background: Rectangle {
        objectName: "popupBackground"
        color: box.theme.popupBackground
        radius: 8
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.16)
    }
}
