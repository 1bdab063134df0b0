// The undo history: at most 24 snapshots and the index of the current one. A snapshot is the
// JSON text {selected, layers} with every layer serialised.

class History {
  constructor(limit) {
    this.limit = limit;
    this.states = [];
    this.index = -1;
  }

  reset(state) {
    this.states = [state];
    this.index = 0;
  }

  // Drops the states after the current one, appends, and forgets the oldest beyond the limit.
  record(state) {
    this.states.length = this.index + 1;
    this.states.push(state);
    while (this.states.length > this.limit) this.states.shift();
    this.index = this.states.length - 1;
  }

  canUndo() { return this.index > 0; }

  canRedo() { return this.index < this.states.length - 1; }

  back() { return this.canUndo() ? this.states[--this.index] : null; }

  forward() { return this.canRedo() ? this.states[++this.index] : null; }
}
