import QtQuick
import QtQuick.Controls

// A continuous slider drawn in the window's colours, the same whether enabled or not (the
// disabled look is the one dimming of its row). The arrow keys move it by `keyStep`, the
// control's natural unit; Page Up and Page Down by a tenth of its range; Home and End to its ends.
Slider {
    id: slider
    property real keyStep: 0.01
    readonly property Theme theme: Theme {}
    // A key moved the slider to `value`; the owner commits it, and the slider shows it once
    // published. Dragging stays continuous: the slider itself has no step.
    signal keyMoved(real value)
    stepSize: 0
    focusPolicy: Qt.StrongFocus
    implicitHeight: 26

    Keys.onPressed: (event) => {
        const page = (to - from) / 10
        const forward = to >= from ? 1 : -1
        let delta = 0
        switch (event.key) {
        case Qt.Key_Right: case Qt.Key_Up: delta = keyStep; break
        case Qt.Key_Left: case Qt.Key_Down: delta = -keyStep; break
        case Qt.Key_PageUp: delta = page; break
        case Qt.Key_PageDown: delta = -page; break
        case Qt.Key_Home: delta = from - value; break
        case Qt.Key_End: delta = to - value; break
        default: return
        }
        event.accepted = true
        const low = Math.min(from, to)
        const high = Math.max(from, to)
        // Whole steps from the value shown, so 326.92 moves to 327.92 and then 328.92.
        const next = Math.max(low, Math.min(high, value + delta * forward))
        if (next !== value) slider.keyMoved(next)
    }

    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: slider.availableWidth
        height: 4
        radius: 2
        color: Qt.rgba(1, 1, 1, 0.22)
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: slider.theme.systemPurple
        }
    }
    handle: Rectangle {
        objectName: "sliderHandle"
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 16
        height: 16
        radius: 8
        color: slider.pressed ? "#e9d5ff" : "#f4f1fa"
    }
}
