import {
  BadgeCheck, BarChart3, Bell, Bot, ChartColumn, ChevronDown, ChevronUp, Circle, ClipboardCheck, Cloud, Copy, Cpu, Crown,
  Download, ExternalLink, FlaskConical, FolderOpen, Gift, Globe, HeartHandshake, Layers,
  LayoutDashboard, LoaderCircle, Lock, LogOut, MessageSquare, Monitor, Pause, Play, Radio, RefreshCw, Settings, Share2,
  Sparkles, Square, Swords, Target, ThumbsUp, TriangleAlert, Trophy, UserPlus, UserRound, Users,
  Trash2, Upload, Video, Volume2, WifiOff, X, Zap, type LucideIcon,
} from 'lucide-react';

// The icons the core names, by their kebab-case names. Only these are bundled; an unknown name
// draws a neutral dot so a newer core never breaks an older bundle.
const icons: Record<string, LucideIcon> = {
  'badge-check': BadgeCheck,
  'bar-chart-3': BarChart3,
  bell: Bell,
  bot: Bot,
  'chart-column': ChartColumn,
  'chevron-down': ChevronDown,
  'chevron-up': ChevronUp,
  circle: Circle,
  'clipboard-check': ClipboardCheck,
  cloud: Cloud,
  copy: Copy,
  cpu: Cpu,
  crown: Crown,
  download: Download,
  'external-link': ExternalLink,
  'flask-conical': FlaskConical,
  'folder-open': FolderOpen,
  gift: Gift,
  globe: Globe,
  'heart-handshake': HeartHandshake,
  layers: Layers,
  'layout-dashboard': LayoutDashboard,
  lock: Lock,
  'loader-circle': LoaderCircle,
  'log-out': LogOut,
  'message-square': MessageSquare,
  monitor: Monitor,
  pause: Pause,
  play: Play,
  radio: Radio,
  'refresh-cw': RefreshCw,
  settings: Settings,
  'share-2': Share2,
  sparkles: Sparkles,
  square: Square,
  swords: Swords,
  target: Target,
  'thumbs-up': ThumbsUp,
  'trash-2': Trash2,
  'triangle-alert': TriangleAlert,
  upload: Upload,
  trophy: Trophy,
  'user-plus': UserPlus,
  'user-round': UserRound,
  users: Users,
  video: Video,
  'volume-2': Volume2,
  'wifi-off': WifiOff,
  x: X,
  zap: Zap,
};

export function Icon({ name, size = 18, className }: { name: string | undefined; size?: number; className?: string }) {
  const Glyph = name ? icons[name] : undefined;
  if (!Glyph) {
    return <span className={`icon-dot ${className ?? ''}`} style={{ inlineSize: size, blockSize: size }} aria-hidden="true" />;
  }
  return <Glyph size={size} strokeWidth={1.9} className={className} aria-hidden="true" focusable="false" />;
}

export function hasIcon(name: string): boolean {
  return name in icons;
}
