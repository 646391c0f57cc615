import { LinkCards, MirrorHead, PreviewBlock } from '../../components/mirror-kit';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/community.css';
import '../../styles/service.css';
import type { CommentsPageModel } from './model';

/** The live comment widget: settings, links, the OBS preview and a local card in its theme. */
export function CommentsPage({ page: model }: PageProps<CommentsPageModel>) {
  const { card } = model;
  return (
    <div className="service-stack comments-page">
      <MirrorHead head={model.head} counters={model.counters} />
      <div className="community-columns">
        <PreviewBlock block={model.preview} />
        <Panel label={model.title}>
          <ul className="community-comments" data-theme={card.theme} style={{ backgroundColor: card.background }}>
            {card.comments.map((comment) => (
              <li key={comment.id} className="community-comment">
                {comment.badge !== null ? (
                  <span className="community-badge" aria-hidden="true">
                    {comment.badge}
                  </span>
                ) : null}
                <span>
                  <strong dir="auto" style={{ color: card.nameColor }}>
                    {comment.name}
                  </strong>{' '}
                  <span dir="auto" style={{ color: card.textColor }}>
                    {comment.comment}
                  </span>
                </span>
              </li>
            ))}
          </ul>
        </Panel>
      </div>
      <LinkCards links={model.links} />
    </div>
  );
}
