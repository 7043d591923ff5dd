// Calls from a view to its collaborators, answered one by one by the test, in any order.

/** How the test settles a call: a value, an Error with a message, or a thrown non-error. */
export type Outcome = { value: unknown } | { error: string } | { thrown: unknown };

interface Call {
  op: string;
  args: unknown[];
  settled: boolean;
  settle(outcome: Outcome): void;
}

export interface CallRecord {
  index: number;
  op: string;
  args: unknown[];
  settled: boolean;
}

export class ScriptedCalls {
  private readonly calls: Call[] = [];

  /** Records a call; the promise settles when the test answers it. */
  make(op: string, args: unknown[]): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const call: Call = {
        op,
        args,
        settled: false,
        settle(outcome) {
          call.settled = true;
          if ('value' in outcome) resolve(outcome.value);
          else if ('error' in outcome) reject(new Error(outcome.error));
          else reject(outcome.thrown);
        },
      };
      this.calls.push(call);
    });
  }

  list(): CallRecord[] {
    return this.calls.map(({ op, args, settled }, index) => ({ index, op, args, settled }));
  }

  answer(index: number, outcome: Outcome): void {
    const call = this.calls[index];
    if (!call || call.settled) throw new Error(`call ${index} is not waiting for an answer`);
    call.settle(outcome);
  }
}

/** `action` the first time the result is called, nothing afterwards. */
export function once(action: () => void): () => void {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    action();
  };
}
