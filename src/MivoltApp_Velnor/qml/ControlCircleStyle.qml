import MivoltApp.Velnor

// A control of the strip on a circle.
ControlButton {
    cornerRadius: width / 2
}
