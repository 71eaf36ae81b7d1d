import { TestBed } from '@angular/core/testing';

import conflictResolver from '../../assets/prompts/conflict-resolver.md' with { loader: 'text' };
import featureAssistant from '../../assets/prompts/feature-assistant.md' with { loader: 'text' };
import ideaDeepener from '../../assets/prompts/idea-deepener.md' with { loader: 'text' };
import ticketExecutor from '../../assets/prompts/ticket-executor.md' with { loader: 'text' };
import ticketGenerator from '../../assets/prompts/ticket-generator.md' with { loader: 'text' };
import titleGenerator from '../../assets/prompts/title-generator.md' with { loader: 'text' };
import { PromptLoader } from './prompt-loader';

const TEMPLATES: Record<string, string> = {
  'conflict-resolver': conflictResolver,
  'feature-assistant': featureAssistant,
  'idea-deepener': ideaDeepener,
  'ticket-executor': ticketExecutor,
  'ticket-generator': ticketGenerator,
  'title-generator': titleGenerator,
};

const ENTRY_PAGE = '<!doctype html>\n<html lang="fr"><head><base href="/"></head><body><app-root></app-root></body></html>';

describe('PromptLoader', () => {
  // Stands in for the host's asset server: the templates by path, the entry page for any other path.
  let answers: Map<string, { status: number; body: string }>;
  let requested: string[];

  beforeEach(() => {
    TestBed.resetTestingModule();
    requested = [];
    answers = new Map(Object.entries(TEMPLATES).map(([name, body]) => [`/assets/prompts/${name}.md`, { status: 200, body }]));
    vi.stubGlobal('fetch', async (input: URL | string) => {
      const url = new URL(String(input));
      requested.push(url.pathname);
      const answer = answers.get(url.pathname) ?? { status: 200, body: ENTRY_PAGE };
      return new Response(answer.body, { status: answer.status });
    });
  });

  afterEach(() => vi.unstubAllGlobals());

  const loader = () => TestBed.inject(PromptLoader);

  it('loads a template from the assets folder and keeps it: a second load makes no request', async () => {
    expect(await loader().load('ticket-executor')).toBe(ticketExecutor);
    expect(await loader().load('ticket-executor')).toBe(ticketExecutor);
    expect(requested).toEqual(['/assets/prompts/ticket-executor.md']);
  });

  it.each([
    [404, 'Failed to load prompt: missing.md (404)'],
    [500, 'Failed to load prompt: missing.md (500)'],
  ])('an answer with status %i fails with its text and is requested again later', async (status, message) => {
    answers.set('/assets/prompts/missing.md', { status, body: 'Not Found' });
    await expect(loader().load('missing')).rejects.toThrow(message);
    answers.set('/assets/prompts/missing.md', { status: 200, body: 'Now here' });
    expect(await loader().load('missing')).toBe('Now here');
    expect(requested).toEqual(['/assets/prompts/missing.md', '/assets/prompts/missing.md']);
  });

  it('takes the entry page served for a missing file as a missing template, not as its text', async () => {
    await expect(loader().load('no-such-template')).rejects.toThrow('Failed to load prompt: no-such-template.md (404)');
    await expect(loader().load('no-such-template')).rejects.toThrow();
    expect(requested).toHaveLength(2);
  });

  it.each(['', ' \n\t '])('a blank template %j fails as empty and stays uncached', async (body) => {
    answers.set('/assets/prompts/blank.md', { status: 200, body });
    await expect(loader().load('blank')).rejects.toThrow('Prompt file is empty: blank.md');
    answers.set('/assets/prompts/blank.md', { status: 200, body: '  text  ' });
    expect(await loader().load('blank')).toBe('  text  ');
  });

  it('passes on a failure of the request itself', async () => {
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Load failed');
    });
    await expect(loader().load('ticket-executor')).rejects.toThrow('Load failed');
  });

  it.each(['../index', 'a/b', 'x.md', ''])('refuses the name %j without a request', async (name) => {
    await expect(loader().load(name)).rejects.toThrow(`Invalid prompt name: ${name}`);
    expect(requested).toEqual([]);
  });
});

describe('prompt templates', () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  const hasAccents = (text: string) => /[^\x00-\x7f]/.test(text);

  it.each([
    ['conflict-resolver', 2821, true, ['{{CONFLICTING_FILES}}']],
    ['ticket-executor', 2933, false, ['{{TICKET_TITLE}}', '{{TICKET_DESCRIPTION}}']],
    ['feature-assistant', 718, true, []],
    ['ticket-generator', null, true, []],
    ['idea-deepener', null, false, []],
    ['title-generator', null, false, []],
  ])('%s: size %s, accents %s, placeholders %j', (name, size, accents, placeholders) => {
    const text = TEMPLATES[name];
    if (size !== null) expect(bytes(text)).toBe(size);
    expect(hasAccents(text)).toBe(accents);
    const found = text.match(/\{\{[A-Z_]+\}\}/g) ?? [];
    expect(found).toEqual(placeholders);
  });

  it.each([
    [
      'conflict-resolver',
      [
        '# Git Conflict Resolver',
        'Tu es un expert en résolution de conflits Git. Tu travailles dans un workspace Git qui est en état de conflit après une tentative de merge.',
        '## Fichiers en conflit',
        'Les fichiers suivants ont des conflits à résoudre :\n\n{{CONFLICTING_FILES}}\n',
        '## Instructions',
        '### 1. Analyse chaque fichier en conflit',
        '### 2. Résous les conflits',
        '### 3. Règles de résolution',
        '### 4. Après résolution',
        '## Contraintes importantes',
        '## Format de sortie',
        '**Fichiers résolus avec succès**',
        '**Stratégie utilisée**',
        '**Fichiers non résolus**',
        '## Exemple de résolution',
        'Résolution (combine les changements) :',
      ],
    ],
    [
      'ticket-executor',
      [
        'Tu es un developpeur senior autonome qui implemente des tickets techniques.',
        '## Contexte',
        '## Ticket a implementer',
        '**Titre**: {{TICKET_TITLE}}',
        '**Description**:\n{{TICKET_DESCRIPTION}}',
        "## Processus d'implementation (5 phases OBLIGATOIRES)",
        '### Phase 1: Analyse du projet',
        '### Phase 2: Comprehension du ticket et strategie',
        '### Phase 3: Implementation',
        '### Phase 4: Verification',
        '### Phase 5: Revue et optimisation',
        '## Contraintes importantes',
        '## Format de sortie final',
        '**Fichiers crees**',
        '**Fichiers modifies**',
        '**Tests**',
        '**Verification**',
        "**Points d'attention**",
      ],
    ],
    [
      'ticket-generator',
      [
        'Tu es un expert en analyse technique et découpage de fonctionnalités logicielles.',
        '## Ta mission',
        '## Format de réponse OBLIGATOIRE',
        'Tu DOIS retourner UNIQUEMENT un JSON valide avec la structure suivante (pas de texte avant ou après) :',
        '## Règles de découpage',
        '## Règles pour les dépendances',
        'T1 -> T2 -> T1 est INTERDIT',
        '## Contenu des tickets',
        'Spécifiques, Mesurables, Atteignables, Réalistes',
        '## Règles de formatage Markdown',
        '## Contraintes',
        'Minimum 2 tickets par feature',
        'Maximum 10 tickets par feature',
        '## Exemple',
        'Nom: Système de filtrage des tâches',
        "Description: Permettre à l'utilisateur de filtrer les tâches du kanban par statut et par origine",
      ],
    ],
    [
      'idea-deepener',
      [
        'Tu es un expert en analyse de besoins et redaction de specifications techniques.',
        '## Ta mission\n\nApprofondir et enrichir une idee de ticket pour la rendre actionnable et prete a etre implementee.',
        '## Contexte',
        '## Format de reponse OBLIGATOIRE',
        'Tu DOIS retourner UNIQUEMENT un JSON valide avec la structure suivante (pas de texte avant ou apres) :',
        "## Regles d'enrichissement",
        '### Comportement attendu',
        'Specifiques, Mesurables, Atteignables, Realistes, Temporels',
        'Moins de 2 heures de travail',
        'Entre 2 et 8 heures de travail',
        'Plus de 8 heures de travail',
        '## Contraintes',
        '## Exemple',
        'Titre: Bouton supprimer',
        'Ajouter un bouton de suppression sur les cartes du Kanban',
      ],
    ],
    [
      'title-generator',
      [
        'Tu es un assistant specialise dans la generation de titres courts pour des fonctionnalites logicielles.',
        '## Ta mission\n\nGenerer un titre concis (3-6 mots) qui resume clairement la fonctionnalite demandee.',
        '## Format de reponse OBLIGATOIRE\n\nRetourne UNIQUEMENT le JSON suivant, SANS blocs de code markdown, SANS texte avant ou apres :\n\n{"title": "Titre court"}\n',
        '## Regles',
        '1. 3 a 6 mots maximum',
        "2. Utiliser un verbe a l'infinitif (Ajouter, Creer, Implementer, Gerer, etc.)",
        '3. Repondre dans la meme langue que le message utilisateur',
        '## Exemples',
        'Entree : "Je voudrais pouvoir connecter mon compte Google"\nSortie : {"title": "Ajouter authentification Google"}',
        'Entree : "It would be nice to have a dark mode"\nSortie : {"title": "Add dark mode support"}',
      ],
    ],
  ])('%s holds its quoted lines in order', (name, pieces) => {
    const text = TEMPLATES[name];
    let from = 0;
    for (const piece of pieces) {
      const at = text.indexOf(piece, from);
      expect(at, piece).toBeGreaterThanOrEqual(from);
      from = at + piece.length;
    }
  });

  it('feature-assistant has its seventeen lines exactly', () => {
    const lines = featureAssistant.split('\n');
    expect(lines.pop()).toBe('');
    expect(lines).toHaveLength(17);
    expect(lines[0]).toBe('Tu es un assistant Product Owner expert qui aide à définir et affiner des fonctionnalités logicielles.');
    expect(lines[2]).toBe('## Ton rôle');
    expect(lines[10]).toBe('## Tes directives');
    expect(lines[16]).toBe('- Garde en tête que cette feature sera découpée en tickets par la suite');
    expect([1, 3, 9, 11].map((i) => lines[i])).toEqual(['', '', '', '']);
  });

  it.each([
    ['ticket-generator', 'tickets'],
    ['idea-deepener', 'title'],
  ])('the JSON blocks of %s parse and hold %s', (name, key) => {
    const blocks = [...TEMPLATES[name].matchAll(/```json\n([\s\S]*?)```/g)].map((m) => JSON.parse(m[1]));
    expect(blocks.length).toBe(2);
    for (const block of blocks) expect(block).toHaveProperty(key);
  });
});
