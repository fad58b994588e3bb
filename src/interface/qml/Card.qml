import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Pellowynd.Interface

// The card chrome around a column of content: the ultra-thin material in a rounded rectangle,
// its outline and its shadow. Children go into the column.
Item {
    id: card
    property real radius: 18
    property real padding: 16
    property real spacing: 8
    property real minimumHeight: 0
    default property alias content: column.data

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: Math.max(minimumHeight, column.implicitHeight + 2 * padding)

    CardChrome {
        anchors.fill: parent
        anchors.margins: -inset
        z: -1
        radius: card.radius
        revision: card.Window.window && card.Window.window.backdropRevision !== undefined
                  ? card.Window.window.backdropRevision : 0
    }
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: card.padding
        spacing: card.spacing
    }
}
