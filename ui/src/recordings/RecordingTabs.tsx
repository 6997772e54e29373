// The read-only views of a recording's content, one per tab (summary, action items, mind map,
// transcript), and the tab bar that switches them through the query key `tab`. The recording
// detail and the shared-recording views both show them.
import type { ReactNode } from 'react';
import { useSearchParams } from 'react-router-dom';
import { DETAIL_TABS, TAB_LABELS, detailTab, formatDuration, type ActionItem, type DetailTab, type MindMapNode, type Recording, type TranscriptSegment } from './model';

type Block = { kind: 'heading' | 'paragraph'; text: string } | { kind: 'list'; items: string[] };

/** Summary text as blocks: "#" lines are headings, "-" or "*" lines list items, the rest paragraphs. */
export function summaryBlocks(summary: string): Block[] {
  const blocks: Block[] = [];
  let paragraph: string[] = [];
  const flush = () => {
    if (paragraph.length) blocks.push({ kind: 'paragraph', text: paragraph.join(' ') });
    paragraph = [];
  };
  for (const line of summary.split(/\r?\n/)) {
    const t = line.trim();
    const heading = /^#{1,6}\s+(.*)$/.exec(t);
    const item = /^[-*]\s+(.*)$/.exec(t);
    if (!t) flush();
    else if (heading) {
      flush();
      blocks.push({ kind: 'heading', text: heading[1] });
    } else if (item) {
      flush();
      const last = blocks[blocks.length - 1];
      if (last?.kind === 'list') last.items.push(item[1]);
      else blocks.push({ kind: 'list', items: [item[1]] });
    } else paragraph.push(t);
  }
  flush();
  return blocks;
}

function Empty({ children }: { children: ReactNode }) {
  return <p className="muted rec-empty">{children}</p>;
}

export function SummaryView({ summary }: { summary: string }) {
  const blocks = summaryBlocks(summary);
  if (!blocks.length) return <Empty>No summary yet.</Empty>;
  return (
    <div className="rec-summary">
      {blocks.map((b, i) =>
        b.kind === 'heading' ? (
          <h3 key={i}>{b.text}</h3>
        ) : b.kind === 'list' ? (
          <ul key={i}>
            {b.items.map((t, j) => (
              <li key={j}>{t}</li>
            ))}
          </ul>
        ) : (
          <p key={i}>{b.text}</p>
        ),
      )}
    </div>
  );
}

export function ActionItemsView({ items }: { items: ActionItem[] }) {
  if (!items.length) return <Empty>No action items.</Empty>;
  return (
    <ul className="rec-actions">
      {items.map((a) => (
        <li key={a.id} className={a.completed ? 'done' : undefined}>
          <input type="checkbox" checked={a.completed} readOnly disabled aria-label={a.completed ? 'Done' : 'Open'} />
          <span>{a.text}</span>
          {a.assignee && <span className="muted"> ({a.assignee})</span>}
        </li>
      ))}
    </ul>
  );
}

function MindMapBranch({ node }: { node: MindMapNode }) {
  return (
    <li>
      <span className="rec-mind-node">{node.text}</span>
      {node.children.length > 0 && (
        <ul>
          {node.children.map((c, i) => (
            <MindMapBranch key={i} node={c} />
          ))}
        </ul>
      )}
    </li>
  );
}

export function MindMapView({ root }: { root: MindMapNode | null }) {
  if (!root) return <Empty>No mind map yet.</Empty>;
  return (
    <ul className="rec-mindmap" aria-label="Mind map">
      <MindMapBranch node={root} />
    </ul>
  );
}

export function TranscriptView({ segments }: { segments: TranscriptSegment[] }) {
  const shown = segments.filter((s) => s.text.trim());
  if (!shown.length) return <Empty>No transcript yet.</Empty>;
  return (
    <ol className="rec-transcript">
      {shown.map((s, i) => (
        <li key={i}>
          <span className="rec-time">{formatDuration(s.start)}</span>
          {s.speaker && <strong className="rec-speaker">{s.speaker}</strong>}
          <span>{s.text}</span>
        </li>
      ))}
    </ol>
  );
}

export function TabContent({ tab, recording }: { tab: DetailTab; recording: Recording }) {
  switch (tab) {
    case 'action':
      return <ActionItemsView items={recording.actionItems} />;
    case 'mindmap':
      return <MindMapView root={recording.mindMap} />;
    case 'transcription':
      return <TranscriptView segments={recording.segments} />;
    default:
      return <SummaryView summary={recording.summary} />;
  }
}

/** The tab bar and the selected tab's view; the tab lives in the query key `tab`. */
export function RecordingTabs({ recording }: { recording: Recording }) {
  const [params, setParams] = useSearchParams();
  const tab = detailTab(params.get('tab'));
  const select = (t: DetailTab) =>
    setParams(
      (old) => {
        const next = new URLSearchParams(old);
        next.set('tab', t);
        return next;
      },
      { replace: true },
    );
  return (
    <div className="rec-tabs">
      <div role="tablist" className="rec-tablist">
        {DETAIL_TABS.map((t) => (
          <button key={t} role="tab" aria-selected={t === tab} className={t === tab ? 'active' : undefined} onClick={() => select(t)}>
            {TAB_LABELS[t]}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={TAB_LABELS[tab]} data-testid={`tab-${tab}`}>
        <TabContent tab={tab} recording={recording} />
      </div>
    </div>
  );
}
