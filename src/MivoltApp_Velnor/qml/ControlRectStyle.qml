import MivoltApp.Velnor

// A control of the strip on a rounded square.
ControlButton {
    cornerRadius: 4
}
