import { describe, expect, it } from 'vitest';
import { gradientForId } from '../recording/gradient';
import { localAudioCandidates } from './audioSource';
import { detailTab, editorOffered, formatDuration, gradientOf, readRecording, readRecordingPage, statusLabel, teamViewOffered } from './model';
import { summaryBlocks } from './RecordingTabs';

describe('detail tab of the query key', () => {
  it.each([
    ['summary', 'summary'],
    ['action', 'action'],
    ['mindmap', 'mindmap'],
    ['transcription', 'transcription'],
    [null, 'summary'],
    ['', 'summary'],
    ['Transcription', 'summary'],
    ['actions', 'summary'],
    ['constructor', 'summary'],
  ])('%j -> %s', (value, tab) => expect(detailTab(value)).toBe(tab));
});

describe('editor offer', () => {
  it.each([
    [true, 5, 'completed', true],
    [true, 3600, 'completed', true],
    [false, 3600, 'completed', false],
    [true, 4, 'completed', false],
    [true, 4.99, 'completed', false],
    [true, 60, 'processing', false],
    [true, 60, 'pending', false],
    [true, 60, 'failed', false],
    [true, 60, '', false],
  ])('flag %s, %s s, transcription %j -> %s', (flag, duration, transcriptionStatus, offered) =>
    expect(editorOffered(flag, { duration, transcriptionStatus })).toBe(offered));

  it('reads the transcription status wherever the service keeps it, ignoring case', () => {
    const statusOf = (raw: object) => readRecording({ id: 'r', duration: 10, ...raw })!;
    expect(editorOffered(true, statusOf({ transcription_status: 'COMPLETED' }))).toBe(true);
    expect(editorOffered(true, statusOf({ transcription: { status: 'completed' } }))).toBe(true);
    expect(editorOffered(true, statusOf({ metadata: { transcription_status: 'completed' } }))).toBe(true);
    expect(editorOffered(true, statusOf({ status: 'completed' }))).toBe(false);
  });
});

describe('team view offer', () => {
  it.each([
    [false, null, false],
    [false, undefined, false],
    [true, null, true],
    [false, { id: 'org1', name: 'Team' }, true],
    [true, { id: 'org1' }, true],
  ])('flag %s, organisation %j -> %s', (flag, org, offered) => expect(teamViewOffered(flag, org)).toBe(offered));
});

describe('reading service answers', () => {
  it('formats durations', () => {
    expect([0, 5, 59.9, 60, 1860, 3599, 3600, 3725, -3, NaN].map(formatDuration)).toEqual(['0:00', '0:05', '0:59', '1:00', '31:00', '59:59', '1:00:00', '1:02:05', '0:00', '0:00']);
  });

  it('keeps a stored gradient (object or JSON text) and falls back to the id\'s own for anything malformed', () => {
    const stored = gradientForId('another-id');
    expect(gradientOf(readRecording({ id: 'r1', gradient_data: stored })!)).toEqual(stored);
    expect(gradientOf(readRecording({ id: 'r1', gradient_data: JSON.stringify(stored) })!)).toEqual(stored);
    for (const broken of [null, 'not json', { vertices: [], colors: [] }, { ...stored, colors: stored.colors.slice(1) }, { ...stored, colors: [...stored.colors.slice(1), 'red'] }]) {
      expect(gradientOf(readRecording({ id: 'r1', gradient_data: broken })!)).toEqual(gradientForId('r1'));
    }
  });

  it('reads content fields of several shapes and drops what is unusable', () => {
    const rec = readRecording({
      success: true,
      data: {
        id: 'r1',
        duration: '61',
        created_at: '2026-01-02T03:04:05.000Z',
        summary: { markdown: '# Decisions\n- ship it' },
        action_items: ['Email Ann', { title: 'Book room', status: 'COMPLETED', assignee: 'Bo' }, { text: '  ' }, 7],
        mind_map: { text: 'Plan', children: ['Scope', { title: 'Dates', children: [{ label: 'May' }] }, 3] },
        transcript: { language: 'en', segments: [{ text: 'Hello', start: 1.5, end: 0.5, speaker: 'A' }, { text: 'Bye', start: 'x' }] },
      },
    })!;
    expect(rec.duration).toBe(61);
    expect(rec.recordedAt).toBe('2026-01-02T03:04:05.000Z');
    expect(rec.summary).toBe('# Decisions\n- ship it');
    expect(rec.actionItems).toEqual([
      { id: '0', text: 'Email Ann', completed: false },
      { id: '1', text: 'Book room', completed: true, assignee: 'Bo' },
    ]);
    expect(rec.mindMap).toEqual({ text: 'Plan', children: [{ text: 'Scope', children: [] }, { text: 'Dates', children: [{ text: 'May', children: [] }] }] });
    expect(rec.segments).toEqual([
      { text: 'Hello', start: 1.5, end: 1.5, speaker: 'A' },
      { text: 'Bye', start: 0, end: 0 },
    ]);
    expect(readRecording({ title: 'no id' })).toBeNull();
    expect(readRecordingPage({ success: true, data: [{ id: 'a' }, null, { id: 'b' }], total: 7 })).toMatchObject({ total: 7, recordings: [{ id: 'a' }, { id: 'b' }] });
    expect(readRecordingPage({ error: 'x' })).toEqual({ recordings: [], total: 0 });
  });

  it.each([
    [{ status: 'completed', transcription_status: 'completed' }, 'Ready'],
    [{ status: 'pending' }, 'Processing'],
    [{ status: 'completed', transcription_status: 'failed' }, 'Failed'],
    [{ transcription: { status: 'processing' } }, 'Processing'],
    [{}, 'Uploaded'],
  ])('status of %j reads %s', (fields, label) => expect(statusLabel(readRecording({ id: 'r', ...fields })!)).toBe(label));
});

describe('summary text', () => {
  it('splits headings, lists and paragraphs', () => {
    expect(summaryBlocks('# Outcome\nWe agreed\non scope.\n\n- one\n* two\nAfter')).toEqual([
      { kind: 'heading', text: 'Outcome' },
      { kind: 'paragraph', text: 'We agreed on scope.' },
      { kind: 'list', items: ['one', 'two'] },
      { kind: 'paragraph', text: 'After' },
    ]);
    expect(summaryBlocks('  \n\n')).toEqual([]);
  });
});

describe('local audio files', () => {
  it('tries the uploaded extension first and never leaves the folder', () => {
    expect(localAudioCandidates('/data/local_recordings/', 'r1', 'u/recordings/r1.WAV')).toEqual([
      '/data/local_recordings/r1.wav',
      '/data/local_recordings/r1.ogg',
      '/data/local_recordings/r1.webm',
      '/data/local_recordings/r1.m4a',
      '/data/local_recordings/r1.mp3',
    ]);
    expect(localAudioCandidates('/d', 'r1', null)[0]).toBe('/d/r1.ogg');
    for (const id of ['', '.', '..', '../x', 'a/b', 'a\\b']) expect(localAudioCandidates('/d', id, null)).toEqual([]);
  });
});
