import QtQuick
import QtQuick.Layouts

// A label: a system symbol followed by its title, as one accessible text.
RowLayout {
    id: label
    property string symbol
    property string text
    property color color: theme.primaryText
    property real pixelSize: theme.body
    property int weight: Font.Normal
    property alias titleItem: title
    readonly property Theme theme: Theme {}

    spacing: 6
    // A layout would stretch by default; a label keeps the width of its text unless asked.
    Layout.fillWidth: false
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: glyph
        objectName: "symbolGlyph"
        Layout.alignment: Qt.AlignVCenter
        text: symbols.glyph(label.symbol)
        visible: text.length > 0
        color: label.color
        font.family: symbols.fontFamily
        font.pixelSize: Math.round(label.pixelSize * 1.25)
        Accessible.ignored: true
    }
    Text {
        id: title
        objectName: "symbolTitle"
        Layout.alignment: Qt.AlignVCenter
        Layout.fillWidth: true
        text: label.text
        color: label.color
        elide: Text.ElideRight
        font.pixelSize: label.pixelSize
        font.weight: label.weight
        Accessible.ignored: true
    }
}
