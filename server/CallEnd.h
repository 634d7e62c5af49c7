#pragma once
// What a call leaves for after its answer has gone out (the end of its read transaction), so the
// workstation has the answer a little sooner. Only the server's connection threads run calls so;
// anywhere else the work is done at once.

namespace CallEnd {

using TWork = void (*)(void *);

/** True while the server runs a call on this thread whose answer is still to be sent. */
bool Open();
/** Runs work(ctx) once this thread's call has sent its answer; at once outside such a call. */
void Defer(TWork work, void *ctx);
/** Drops what was deferred for ctx, which goes away or did the work itself. */
void Forget(void *ctx);

/** The server: a call starts on this thread / its answer is sent (the deferred work runs). */
void Begin();
void Finish();

}  // namespace CallEnd
