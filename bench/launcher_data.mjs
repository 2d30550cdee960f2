// The launcher benchmarks' lists and typing: 1,000 app names, 300 notes and
// 300 clips, and the queries a user types to reach one of them, one a
// keystroke. Generated from a fixed seed, so every run of every benchmark
// types the same queries over the same lists.

export const SEED = 20261214;

function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
let rand = null;
const pick = (list) => list[Math.floor(rand() * list.length)];

const VENDORS = ['Gnome', 'KDE', 'Mozilla', 'Google', 'Visual', 'Open', 'Libre', 'Simple', 'Quick', 'Deep',
  'Blue', 'Red', 'Nova', 'Proton', 'Zen', 'Atom', 'Pixel', 'Sound', 'Retro', 'Solar'];
const PRODUCTS = ['Text', 'Studio', 'Office', 'Music', 'Photo', 'Video', 'Mail', 'Chat', 'Code', 'Paint',
  'Disk', 'System', 'Network', 'Terminal', 'Files', 'Calendar', 'Notes', 'Weather', 'Maps', 'Games',
  'Calculadora', 'Planilha', 'Câmera', 'Gravador', 'Relógio', 'Navegador', 'Leitor', 'Monitor'];
const SUFFIXES = ['Editor', 'Player', 'Viewer', 'Manager', 'Browser', 'Client', 'Tool', 'Center', 'Pro',
  'Lite', 'Settings', 'Console', 'Recorder', 'Scanner', 'Sync', 'Designer', 'Explorer', ''];
const WORDS = ['relatório', 'compras', 'reunião', 'projeto', 'orçamento', 'viagem', 'senha', 'endereço', 'lista',
  'ideias', 'código', 'revisar', 'enviar', 'pagar', 'café', 'leite', 'trimestral', 'cliente', 'contrato',
  'semana', 'agenda', 'backup', 'servidor', 'deploy', 'números', 'fatura', 'banco', 'médico', 'escola', 'livro'];
const words = (n) => Array.from({ length: n }, () => pick(WORDS)).join(' ');

function makeApps() {
  const seen = new Set();
  const apps = [];
  while (apps.length < 1000) {
    let name = [pick(VENDORS), pick(PRODUCTS), pick(SUFFIXES)].filter(Boolean).join(' ');
    if (seen.has(name)) name += ' ' + (apps.length % 97);
    if (seen.has(name)) continue;
    seen.add(name);
    apps.push({ name, id: `app${apps.length}.desktop` });
  }
  return apps;
}

function makeData(now) {
  const notes = Array.from({ length: 300 }, (_, i) => ({
    title: words(1 + Math.floor(rand() * 3)), text: words(4 + Math.floor(rand() * 10)), updated: now - i * 60000,
  }));
  const clips = Array.from({ length: 300 }, (_, i) => {
    const r = rand();
    if (r < 0.2) return { type: 'link', text: `https://example.org/${pick(WORDS)}/${i}`, fav: false, ts: now - i * 1000 };
    if (r < 0.3) return { type: 'color', text: '#' + Math.floor(rand() * 0xffffff).toString(16).padStart(6, '0'), fav: false, ts: now - i * 1000 };
    return { type: 'text', text: words(2 + Math.floor(rand() * 8)), fav: false, ts: now - i * 1000 };
  });
  return { clips, notes, todos: [] };
}

// What a user types to reach a target: a prefix of the name, the initials,
// a prefix of a later word, two word prefixes, or a word of a note or clip.
function makeQueries(apps, data, keystrokes) {
  const kinds = [
    () => { const n = pick(apps).name; return n.slice(0, 3 + Math.floor(rand() * 6)); },
    () => pick(apps).name.split(' ').map((w) => w[0]).join('').toLowerCase(),
    () => { const w = pick(apps).name.split(' '); return w[w.length - 1].slice(0, 4).toLowerCase(); },
    () => { const w = pick(apps).name.split(' '); return (w[0].slice(0, 3) + ' ' + (w[1] || '').slice(0, 3)).toLowerCase(); },
    () => pick(data.notes).text.split(' ')[0].slice(0, 6),
    () => pick(data.clips.filter((c) => c.type === 'text')).text.split(' ')[0],
  ];
  const typed = [];   // every intermediate query, one a keystroke
  while (typed.length < keystrokes) {
    const q = pick(kinds)().trim();
    for (let i = 1; i <= q.length && typed.length < keystrokes; i++) typed.push(q.slice(0, i));
  }
  return typed;
}

// Words of the generated file names: the notes' words and the apps' product
// names, so the typed queries also find files.
export const FILE_WORDS = [...WORDS.map((w) => w.normalize('NFD').replace(/[\u0300-\u036f]/g, '')),
  ...PRODUCTS.map((w) => w.toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, ''))];

/** { apps, data: {clips, notes, todos}, queries } for `keystrokes` keys, the times relative to `now`. */
export function launcherData(now, keystrokes) {
  rand = rng(SEED);
  const apps = makeApps();
  const data = makeData(now);
  const queries = makeQueries(apps, data, keystrokes);
  return { apps, data, queries };
}
