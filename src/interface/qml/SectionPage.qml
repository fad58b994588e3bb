import QtQuick
import QtQuick.Layouts

// A section page: a column with an 8-point margin, placed in the detail's scroll view.
Item {
    id: page
    default property alias content: column.data
    readonly property Theme theme: Theme {}
    implicitHeight: column.implicitHeight + 16
    implicitWidth: column.implicitWidth + 16

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: page.width - 16
        spacing: 16
    }
}
