// Going back through the debug session's history: Step back (one
// instruction back), Reverse continue (back to the last breakpoint hit, or
// to the instruction that last changed a watched value) and a slider over
// the instants of the run. The worker answers each as it answers Step, with
// a stop that also says where the session stands in the history
// ({steps, end, output}); the page's console keeps the output up to that
// instant alone.
import { TABLES } from './texts.js';

Object.assign(TABLES.en, {
  historyBar: 'History',
  stepBack: 'Step back',
  stepBackTitle: 'Step back: undo the last instruction',
  reverseContinue: 'Reverse continue',
  reverseContinueTitle: 'Reverse continue: back to the last breakpoint hit',
  historySlider: 'Instant of the run',
  historySliderTitle: 'The instant of the run, in instructions since the start: drag it to go back or forward',
});
Object.assign(TABLES.it, {
  historyBar: 'Storia',
  stepBack: 'Passo indietro',
  stepBackTitle: 'Passo indietro: annulla l\'ultima istruzione',
  reverseContinue: 'Continua all\'indietro',
  reverseContinueTitle: 'Continua all\'indietro: fino all\'ultimo breakpoint raggiunto',
  historySlider: 'Istante dell\'esecuzione',
  historySliderTitle: 'L\'istante dell\'esecuzione, in istruzioni dall\'inizio: trascinalo per andare indietro o avanti',
});

// canGoBack() tells whether a session stands still to go back in; go(command,
// fields) sends the worker a debugger's command (its stop comes back as
// the other commands' do).
export function historyControls({ canGoBack, go }) {
  const $ = (id) => document.getElementById(id);
  const back = $('step-back');
  const reverse = $('reverse-continue');
  const slider = $('history');
  back.addEventListener('click', () => canGoBack() && go('debugStepBack'));
  reverse.addEventListener('click', () => canGoBack() && go('debugReverseContinue'));
  slider.addEventListener('change', () => canGoBack() && go('debugGoto', { step: Number(slider.value) }));
  const show = (steps, end) => {
    slider.max = String(end);
    slider.value = String(steps);
    slider.setAttribute('aria-valuetext', `${steps} / ${end}`);
    $('history-at').textContent = `${steps} / ${end}`;
  };
  return {
    // The buttons and the slider work while a session stands still.
    enable(enabled) {
      back.disabled = !enabled;
      reverse.disabled = !enabled;
      slider.disabled = !enabled;
    },
    // A stop (or a restart) with where the session stands.
    stopped(history) {
      if (history) show(history.steps, history.end);
    },
    reset() { show(0, 0); },
  };
}
