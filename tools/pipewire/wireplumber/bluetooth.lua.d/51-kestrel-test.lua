-- No Bluetooth in Kestrel's private PipeWire.
bluez_monitor.enabled = false
