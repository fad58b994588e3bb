import QtQuick
import QtQuick.Controls
import QtQuick.Window

// The one keyboard focus ring of a window: drawn at once around whatever control has the focus
// from the keyboard (and around a text field being edited or a list that has the focus), above
// everything, following it as the page scrolls.
Rectangle {
    id: ring
    objectName: "focusRing"
    readonly property Theme theme: Theme {}
    readonly property Item target: {
        const item = Window.window ? Window.window.activeFocusItem : null
        if (!item) return null
        if (item.visualFocus === true) return item
        if (item instanceof TextInput || item instanceof TextField || item instanceof ListView) return item
        return null
    }
    // Moves the ring onto the target; the window calls it on every frame it animates.
    function follow() {
        if (!target || !parent) { visible = false; return }
        const box = target.mapToItem(parent, 0, 0, target.width, target.height)
        x = box.x - 3
        y = box.y - 3
        width = box.width + 6
        height = box.height + 6
        visible = target.visible && target.width > 0
    }
    onTargetChanged: follow()
    z: 1000
    visible: false
    color: "transparent"
    radius: 8
    border.width: 2
    border.color: theme.focusRing
    Connections {
        target: ring.Window.window
        function onAfterAnimating() { ring.follow() }
    }
}
