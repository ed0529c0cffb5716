// The left column: new chat, chat search, navigation, and the chats grouped by project.
import { lookupText } from '../../i18n';
import { setApp, setView, useApp } from '../../stores/app';
import { SpriteIcon } from '../../ui/SpriteIcon';
import { ChatList } from './ChatList';
import { NavItems } from './navItems';
import { useChatSearch } from './useChatSearch';

const ICON = { size: 17, strokeWidth: 1.7 } as const;

export function Sidebar() {
  const view = useApp((app) => app.view);
  const search = useChatSearch();
  return (
    <aside className="sidebar glass">
      <button className="btn primary" onClick={() => setApp({ chatId: null, view: 'chat' })}>
        <SpriteIcon name="plus" {...ICON} /> {lookupText('newChat')}
      </button>
      <label className="search">
        <SpriteIcon name="search" size={15} strokeWidth={1.7} />
        <input
          value={search.text}
          placeholder={lookupText('search')}
          onChange={(event) => search.change(event.target.value)}
        />
      </label>
      <nav className="nav">
        {NavItems.map(({ view: id, icon }) => (
          <button
            key={id}
            className={view === id ? 'nav-item active' : 'nav-item'}
            onClick={() => setView(id)}
          >
            <SpriteIcon name={icon} {...ICON} />
            {lookupText(id)}
          </button>
        ))}
      </nav>
      <ChatList found={search.results} />
    </aside>
  );
}
