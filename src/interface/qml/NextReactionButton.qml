import QtQuick
import QtQuick.Controls
import Pellowynd.Interface 1.0

// "Next Reaction": brings the supported app to the front first when a reaction needs it there;
// disabled, with the reason beside it, while there is no supported app window to react beside.
ThemedButton {
    id: button
    objectName: "nextReactionButton"
    text: "Next Reaction"
    highlighted: true
    enabled: action.available
    Accessible.name: text
    Accessible.description: action.caption
    onClicked: action.trigger()
    readonly property alias reaction: action
    readonly property string caption: action.caption

    NextReactionAction {
        id: action
        objectName: "nextReactionAction"
        bridge: app
    }
}
