import QtQuick
import MivoltApp.Velnor

// The indeterminate progress indicator: twelve spokes, fading around the circle, turning.
Item {
    id: spinner

    property color color: Theme.primary

    implicitWidth: 28
    implicitHeight: 28

    Repeater {
        model: 12
        Item {
            required property int index
            anchors.fill: parent
            rotation: index * 30
            Rectangle {
                x: (parent.width - width) / 2
                width: spinner.width * 0.09
                height: spinner.height * 0.28
                radius: width / 2
                color: spinner.color
                opacity: 0.15 + 0.85 * index / 11
            }
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: spinner.visible
    }
}
