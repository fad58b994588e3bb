import QtQuick
import QtQuick.Layouts

// A card with a titled symbol and a few plain rows.
Card {
    id: summary
    property string title
    property string symbol
    property var rows: []
    readonly property Theme theme: Theme {}
    radius: 18
    padding: 16
    spacing: 8
    minimumHeight: 140
    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop

    SymbolLabel {
        text: summary.title
        symbol: summary.symbol
        pixelSize: theme.headline
        weight: Font.DemiBold
    }
    Repeater {
        model: summary.rows
        delegate: Text {
            required property string modelData
            objectName: "summaryRow"
            Layout.fillWidth: true
            text: modelData
            color: theme.secondaryText
            font.pixelSize: theme.callout
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
