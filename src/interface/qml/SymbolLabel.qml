import QtQuick
import QtQuick.Layouts

// A label: a system symbol followed by its title, as one accessible text. The symbol sits on the
// title's first line however many lines the title wraps to: both are placed by their tops, each
// shifted to centre on that line, so nothing waits on a layout pass that may come late.
Item {
    id: label
    property string symbol
    property string text
    property color color: theme.primaryText
    property real pixelSize: theme.body
    property int weight: Font.Normal
    property alias titleItem: title
    readonly property real spacing: 6
    readonly property Theme theme: Theme {}
    readonly property real glyphRoom: glyph.visible ? glyph.implicitWidth + spacing : 0
    readonly property real firstLine: Math.max(glyph.visible ? glyph.implicitHeight : 0, titleMetrics.height)

    // A layout would stretch by default; a label keeps the width of its text unless asked.
    Layout.fillWidth: false
    implicitWidth: glyphRoom + title.implicitWidth
    implicitHeight: Math.max(firstLine, title.y + title.height)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: titleMetrics
        font: title.font
    }
    Text {
        id: glyph
        objectName: "symbolGlyph"
        y: (label.firstLine - implicitHeight) / 2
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
        x: label.glyphRoom
        y: (label.firstLine - titleMetrics.height) / 2
        width: Math.max(0, label.width - label.glyphRoom)
        height: implicitHeight
        text: label.text
        color: label.color
        elide: Text.ElideRight
        font.pixelSize: label.pixelSize
        font.weight: label.weight
        Accessible.ignored: true
    }
}
