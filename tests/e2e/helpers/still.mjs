// Whether an element of a page has come to rest, for a step that presses
// it with the real pointer.
//
// Two looks at the same place do not say it: the engine moves its
// animations on at each rendering update, and on a busy machine none may
// come between two looks, so an element halfway through a slide is read
// twice at the same place and then moves on from under the press. An
// animation still playing is there to ask, however late its frames are.

// A page expression: a function of an element, true once no animation that
// has not ended moves it: none of its own and none of anything that holds it
// (the panel opening, the tab slider, a card's entry). One that loops without
// end (a spinner) never ends and does not count.
export const STILL = `((el) => document.getAnimations().every((a) => a.playState !== 'running' || !a.effect
  || !a.effect.target || !a.effect.target.contains(el) || a.effect.getTiming().iterations === Infinity))`;
