/* What the device-service peer and its tests agree on. The peer is started by the
 * library with an empty command line, so everything it needs comes from the
 * environment it inherits from the test. */
#ifndef DEVICE_PEER_H
#define DEVICE_PEER_H

/* Milliseconds from the peer's process creation until it creates its window, or
 * "never" for a peer that starts but never shows a window. */
#define DEVICE_PEER_ENV_DELAY "ZVS_DEVICE_PEER_DELAY"
/* File that receives one line for the peer's start, its window and every message. */
#define DEVICE_PEER_ENV_LOG "ZVS_DEVICE_PEER_LOG"
/* Name of a manual-reset event that makes the peer end. */
#define DEVICE_PEER_ENV_QUIT "ZVS_DEVICE_PEER_QUIT"
/* Milliseconds that the window's stop handler takes (0 when unset). Meanwhile it answers
 * the messages sent to it, as a device service waiting for its workers to end does. */
#define DEVICE_PEER_ENV_STOP_MS "ZVS_DEVICE_PEER_STOP_MS"

#define DEVICE_PEER_CLASS "ZvsDeviceComp"
/* What the window returns for the stop message and for the close message. */
#define DEVICE_PEER_STOP_RESULT 0x57u
#define DEVICE_PEER_CLOSE_RESULT 0x5EC0DE42u
/* A peer left alone ends by itself after this long, so a failed test leaks nothing. */
#define DEVICE_PEER_LIFETIME_MS 60000u

#endif
