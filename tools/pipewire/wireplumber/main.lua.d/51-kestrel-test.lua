-- Kestrel's private PipeWire has no hardware: WirePlumber looks for none.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
-- Nor a desktop portal to ask (it needs a session bus).
default_access.properties["enable-flatpak-portal"] = false
