import QtQuick
import QtQuick.Layouts

// The title and subtitle that start every section page.
ColumnLayout {
    id: header
    property string title
    property string subtitle
    readonly property Theme theme: Theme {}
    spacing: 3
    Layout.fillWidth: true

    Text {
        objectName: "sectionTitle"
        text: header.title
        color: theme.primaryText
        font.pixelSize: theme.largeTitle
        font.bold: true
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        objectName: "sectionSubtitle"
        Layout.fillWidth: true
        text: header.subtitle
        color: theme.secondaryText
        font.pixelSize: theme.body
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
