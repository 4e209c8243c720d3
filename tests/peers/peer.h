/* What a peer's exit status says to the test that ran it. Under this Wine a program that
 * overflows its stack, or that some code ends with exit(0) half-way, also ends with status
 * 0 (or 1), so a peer whose results a test takes from its status ends a completed run
 * with this status instead: only a run that reached its end gives it. */
#ifndef PEER_H
#define PEER_H

#define PEER_COMPLETED 0x600Du

#endif
