// The shell's channel (`window.__PARVOLA__`) as the program's start scripts provide it, driven by
// a test the way the host drives it: the test delivers events, and each command is answered from
// `answers` by name, with a value or with a function of the arguments that returns one (or a
// promise the test settles later, as a dialog the host shows). Unanswered commands resolve null.
export function fakeShell(answers = {}) {
  const listeners = new Map()
  const shell = {
    // Every command sent so far, as [name, arguments].
    invoked: [],
    answers,
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set())
      listeners.get(event).add(handler)
      return () => listeners.get(event).delete(handler)
    },
    invoke(cmd, args) {
      shell.invoked.push([cmd, args])
      const answer = shell.answers[cmd]
      return Promise.resolve(typeof answer === 'function' ? answer(args) : (answer ?? null))
    },
    deliver(event, payload) {
      for (const handler of listeners.get(event) ?? []) {
        handler({ event, windowLabel: 'main', payload })
      }
    },
    // The arguments of every command of this name sent so far.
    sent: (cmd) => shell.invoked.filter(([name]) => name === cmd).map(([, args]) => args),
    listenerCount: () => [...listeners.values()].reduce((sum, set) => sum + set.size, 0),
  }
  return shell
}
